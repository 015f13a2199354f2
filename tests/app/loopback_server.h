// A loopback server script run with Debian's Python for the viewer's tests: it prints
// "listening on PORT PID" once it accepts connections, and ends on SIGTERM.
#ifndef ORVANTA_TESTS_APP_LOOPBACK_SERVER_H
#define ORVANTA_TESTS_APP_LOOPBACK_SERVER_H

#include <signal.h>

#include <cstdio>
#include <string>

class LoopbackServer {
 public:
  LoopbackServer() = default;
  // The script path, followed by its arguments if any.
  explicit LoopbackServer(const std::string &script) { Start(script); }
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;
  ~LoopbackServer() { Stop(); }

  bool Start(const std::string &script) {
    pipe_ = popen(("/usr/bin/python3 " + script).c_str(), "r");
    char line[128] = {};
    return pipe_ != nullptr && fgets(line, sizeof line, pipe_) != nullptr &&
           std::sscanf(line, "listening on %d %d", &port_, &pid_) == 2 && Ok();
  }
  void Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_ != nullptr) pclose(pipe_);
    pid_ = 0;
    pipe_ = nullptr;
  }
  bool Ok() const { return port_ > 0 && pid_ > 0; }
  int port() const { return port_; }
  std::string url() const { return address("/wms?"); }
  // The address of `path` (from its leading slash) on the server.
  std::string address(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  FILE *pipe_ = nullptr;
  int port_ = 0;
  int pid_ = 0;
};

#endif
