// What the benchmarks against the sqlite3 shell share: where their scratch files go, the shell
// loading a dump into an in-memory database, the two benchmarks, and the best of interleaved
// runs of both sides printed with their ratio.
#ifndef ORVANTA_BENCH_SQLITE_SHELL_PEER_H
#define ORVANTA_BENCH_SQLITE_SHELL_PEER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"

namespace shellpeer {

inline std::string tempPath(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

// Seconds the sqlite3 shell takes to load the dump into ":memory:".
inline double loadDumpSeconds(const std::string &dump) {
  std::string command = "sqlite3 :memory: < '" + dump + "' > /dev/null 2>&1";
  return benchclock::seconds([&] {
    if (std::system(command.c_str()) != 0) std::abort();
  });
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

struct Comparison {
  const char *benchmark;       // the name our benchmark is reported under
  double (*ours)();            // seconds of one run of our side
  std::string (*writeDump)();  // writes the dump the shell loads; its path
  const char *ours_label;      // the two sides in the closing line
  const char *shell_label;
};

// The main of such a benchmark: ours, then "BM_ShellLoadsDump", then the two figures of one
// run and their ratio.
inline int runComparison(int argc, char **argv, const Comparison &c) {
  benchmark::RegisterBenchmark(c.benchmark, [&c](benchmark::State &state) {
    for (auto _ : state) state.SetIterationTime(c.ours());
  })->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ShellLoadsDump", [&c](benchmark::State &state) {
    static const std::string dump = c.writeDump();
    for (auto _ : state) state.SetIterationTime(loadDumpSeconds(dump));
  })->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::string dump = c.writeDump();
  double ours = 0, peer = 0;
  bestOfFive(c.ours, dump, &ours, &peer);
  std::printf("%s: %.2f ms, %s: %.2f ms, ratio %.2f\n", c.ours_label, ours * 1e3, c.shell_label, peer * 1e3,
              ours / peer);
  std::remove(dump.c_str());
  benchmark::Shutdown();
  return 0;
}

}  // namespace shellpeer

#endif
