// A user at the keyboard for the window tests that answer a real message box with real keys:
// a script of tests/app/dialogs (XTest through python3-xlib) on the same display, run on a
// thread of its own so that it goes on while the box runs its own event loop here; and the
// watchdog that ends the program when a case does not end in time, since a box that no key
// reached cannot be closed from here and the suite must not wait for it.
#ifndef ORVANTA_TESTS_APP_KEYBOARD_USER_H
#define ORVANTA_TESTS_APP_KEYBOARD_USER_H

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace keyboard_user {

class KeyboardUser {
 public:
  // Starts tests/app/dialogs/`script` with `arguments` (as the shell splits them); what it
  // prints, standard error included, is its Output once it is Done.
  void Start(const std::string &script, const std::string &arguments) {
    const std::string command = std::string("/usr/bin/python3 ") + ORVANTA_SOURCE_DIR + "/tests/app/dialogs/" + script +
                                " " + arguments + " 2>&1";
    thread_ = std::thread([this, command] {
      std::string out;
      if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
      } else {
        out = "FAIL: the keyboard script did not start";
      }
      std::lock_guard<std::mutex> lock(mutex_);
      output_ = out;
      done_ = true;
    });
  }
  ~KeyboardUser() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::string output_;
  bool done_ = false;
};

// Ends the program (status 1) unless it goes within `seconds`, telling the case, the step it
// hung at and what the keyboard user (none: nullptr) saw.
class Watchdog {
 public:
  Watchdog(std::string what, KeyboardUser *user, int seconds) : what_(std::move(what)), user_(user) {
    thread_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        std::printf("FAIL: %s: not ended within %d s (step \"%s\"); the keyboard user: %s\n", what_.c_str(), seconds,
                    step.load(),
                    user_ == nullptr ? "none"
                    : user_->Done()  ? user_->Output().c_str()
                                     : "still waiting");
        std::fflush(stdout);
        _exit(1);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;
  std::atomic<const char *> step{"start"};

 private:
  std::string what_;
  KeyboardUser *user_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace keyboard_user

#endif
