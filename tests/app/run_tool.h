// Runs a command line (a peer tool, a check script) through the shell for a test and captures
// what it prints, standard error included.
#ifndef ORVANTA_TESTS_APP_RUN_TOOL_H
#define ORVANTA_TESTS_APP_RUN_TOOL_H

#include <cstdio>
#include <string>

namespace run_tool {

// The output of `command` (empty when it cannot start); its wait status in `*status` if given.
inline std::string RunTool(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

}  // namespace run_tool

#endif
