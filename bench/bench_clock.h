// Wall-clock seconds of one run of some work, for the benchmarks' own comparisons.
#ifndef ORVANTA_BENCH_CLOCK_H
#define ORVANTA_BENCH_CLOCK_H

#include <chrono>

namespace benchclock {

template <typename F>
double seconds(F &&f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace benchclock

#endif
