// A peer that lives in another process (a Python library), driven round by round so that its
// runs interleave with ours. The child is started once; it prepares its work, prints "ready",
// then for every line "run" it reads on standard input does one run and prints the seconds it
// measured itself (bench/peer_loop.py is the Python side). Process start and interpreter
// start-up are therefore never part of a figure.
#ifndef ORVANTA_BENCH_PEER_PROCESS_H
#define ORVANTA_BENCH_PEER_PROCESS_H

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_compare.h"

extern char **environ;

namespace benchcmp {

class PeerProcess {
 public:
  // argv[0] is the program; false from ok() when it cannot be started or never got ready.
  explicit PeerProcess(const std::vector<std::string> &argv) {
    // A peer that dies must fail its comparison, not kill the benchmark with SIGPIPE on the
    // next command written to it.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      close(in[1]);
      close(out[0]);
      return;
    }
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    ready_ = to_ != nullptr && from_ != nullptr && readLine() == "ready";
  }

  ~PeerProcess() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
    }
  }

  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  bool ok() const { return ready_; }

  // Sends one command; the first number of the answer line, or -1.
  double ask(const char *command) {
    if (!ready_) return -1;
    std::fprintf(to_, "%s\n", command);
    std::fflush(to_);
    const std::string line = readLine();
    double v = -1;
    if (std::from_chars(line.data(), line.data() + line.size(), v).ec != std::errc()) {
      ready_ = false;
      return -1;
    }
    return v;
  }

  // Seconds of one run of the peer's work, or -1.
  double run() { return ask("run"); }

  // A peer that cannot run reports -1 for each round, which interleave() takes for "could not run".
  double runIfReady() { return ready_ ? run() : -1.0; }

  // The whole answer to a command (for counts the peer reports).
  std::string askLine(const char *command) {
    if (!ready_) return {};
    std::fprintf(to_, "%s\n", command);
    std::fflush(to_);
    return readLine();
  }

 private:
  std::string readLine() {
    std::string line;
    char buf[256];
    while (std::fgets(buf, sizeof buf, from_) != nullptr) {
      line += buf;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        return line;
      }
    }
    return line;
  }

  pid_t pid_ = -1;
  FILE *to_ = nullptr;
  FILE *from_ = nullptr;
  bool ready_ = false;
};

// Our work timed in this process against one run of the peer per round.
template <typename Ours>
Pair interleaveWithPeer(Ours &&ours, PeerProcess &peer, int rounds = kRounds) {
  return interleave([&] { return seconds(ours); }, [&] { return peer.runIfReady(); }, rounds);
}

}  // namespace benchcmp

#endif
