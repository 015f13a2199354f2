// What the benchmarks against the sqlite3 shell share: where their scratch files go, the shell
// loading a dump into an in-memory database, and the best of interleaved runs of both sides.
#ifndef ORVANTA_BENCH_SQLITE_SHELL_PEER_H
#define ORVANTA_BENCH_SQLITE_SHELL_PEER_H

#include <chrono>
#include <cstdlib>
#include <string>

namespace shellpeer {

inline std::string tempPath(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

// Seconds the sqlite3 shell takes to load the dump into ":memory:".
inline double loadDumpSeconds(const std::string &dump) {
  std::string command = "sqlite3 :memory: < '" + dump + "' > /dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// The best of five runs of ours() and of the shell loading the dump, taken in turn so that
// both see the same machine load.
template <typename Ours>
void bestOfFive(Ours ours, const std::string &dump, double *ours_seconds, double *shell_seconds) {
  double best_ours = 1e9, best_shell = 1e9;
  for (int i = 0; i < 5; ++i) {
    double a = ours(), b = loadDumpSeconds(dump);
    best_ours = a < best_ours ? a : best_ours;
    best_shell = b < best_shell ? b : best_shell;
  }
  *ours_seconds = best_ours;
  *shell_seconds = best_shell;
}

}  // namespace shellpeer

#endif
