// Peak heap of a piece of work, for the benchmarks that compare memory: this header replaces
// the process's malloc family (over glibc's) with one that keeps the bytes in use, so that the
// highest level reached while the work runs, above the level when it started, is the memory
// the work needed at its peak. Include it in exactly one source file of a benchmark; the
// counters need no lock, so the benchmark must be single-threaded while it counts.
//
// AddressSanitizer replaces the allocator and cannot start under the counting one: in such a
// build nothing is replaced and kCountsHeap is false (the timings are still printed).
#ifndef ORVANTA_BENCH_HEAP_COUNTER_H
#define ORVANTA_BENCH_HEAP_COUNTER_H

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ORVANTA_BENCH_COUNTS_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTA_BENCH_COUNTS_HEAP 0
#endif
#endif
#ifndef ORVANTA_BENCH_COUNTS_HEAP
#define ORVANTA_BENCH_COUNTS_HEAP 1
#endif

namespace benchheap {

constexpr bool kCountsHeap = ORVANTA_BENCH_COUNTS_HEAP;

inline long long g_in_use = 0, g_peak = 0;

inline void count(long long delta) {
  g_in_use += delta;
  if (g_in_use > g_peak) g_peak = g_in_use;
}

inline long long usable(void *p) { return p ? static_cast<long long>(malloc_usable_size(p)) : 0; }

// Bytes the work needed at its peak.
template <typename F>
double peakBytes(F &&work) {
  const long long start = g_in_use;
  g_peak = start;
  work();
  return static_cast<double>(g_peak - start);
}

}  // namespace benchheap

#if ORVANTA_BENCH_COUNTS_HEAP
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);

void *malloc(size_t size) {
  void *p = __libc_malloc(size);
  benchheap::count(benchheap::usable(p));
  return p;
}
void *calloc(size_t n, size_t size) {
  void *p = __libc_calloc(n, size);
  benchheap::count(benchheap::usable(p));
  return p;
}
void *realloc(void *old, size_t size) {
  const long long before = benchheap::usable(old);
  void *p = __libc_realloc(old, size);
  if (p != nullptr || size == 0) benchheap::count(benchheap::usable(p) - before);
  return p;
}
void *memalign(size_t alignment, size_t size) {
  void *p = __libc_memalign(alignment, size);
  benchheap::count(benchheap::usable(p));
  return p;
}
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **out, size_t alignment, size_t size) {
  void *p = memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void *p) {
  benchheap::count(-benchheap::usable(p));
  __libc_free(p);
}
}
#endif

#endif
