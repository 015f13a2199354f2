// SQLite's allocator made to fail on purpose. Once armed it counts the allocations made and
// fails the one numbered n (0 the first; with persistent every later one as well), every
// period-th one, or none (counting only); disarm() stops that and tells whether any failed.
#ifndef ORVANTA_TESTS_QUORVEX_FAILING_ALLOCATOR_H
#define ORVANTA_TESTS_QUORVEX_FAILING_ALLOCATOR_H

#include <sqlite3.h>

namespace quorvex_test {

// Puts allocate and reallocate in the place of SQLite's own allocation methods, which go to *real,
// with no lookaside (its slots are no allocator calls: without them every allocation is one).
// SQLite is shut down for it and left uninitialised, so that more configuration may follow.
inline void replaceAllocation(sqlite3_mem_methods *real, void *(*allocate)(int), void *(*reallocate)(void *, int)) {
  sqlite3_shutdown();
  sqlite3_config(SQLITE_CONFIG_GETMALLOC, real);
  sqlite3_mem_methods mine = *real;
  mine.xMalloc = allocate;
  mine.xRealloc = reallocate;
  sqlite3_config(SQLITE_CONFIG_MALLOC, &mine);
  sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
}

class FailingAllocator {
 public:
  // Once per process, before any connection is opened: a second install would take the
  // failing methods for the real ones.
  static void install() {
    if (installed_) return;
    installed_ = true;
    replaceAllocation(&real_, failingMalloc, failingRealloc);
    sqlite3_initialize();
  }
  static void count() { start(-1, false, 0); }
  static void arm(long n, bool persistent) { start(n, persistent, 0); }
  static void failOnce(long n) { start(n, false, 0); }
  static void failEvery(long period) { start(-1, false, period); }
  // Stops failing; whether an allocation failed since arming.
  static bool disarm() {
    armed_ = false;
    countdown_ = -1;
    persistent_ = false;
    period_ = 0;
    return failed_;
  }
  // How many allocations were made while armed.
  static long allocations() { return allocations_; }

 private:
  static void start(long countdown, bool persistent, long period) {
    failed_ = false;
    allocations_ = 0;
    countdown_ = countdown;
    persistent_ = persistent;
    period_ = period;
    armed_ = true;
  }
  static bool fail() {
    if (!armed_) return false;
    const long index = allocations_++;
    const bool failing = (countdown_ >= 0 && (index == countdown_ || (persistent_ && index > countdown_))) ||
                         (period_ > 0 && index % period_ == period_ - 1);
    failed_ = failed_ || failing;
    return failing;
  }
  static void *failingMalloc(int n) { return fail() ? nullptr : real_.xMalloc(n); }
  static void *failingRealloc(void *p, int n) { return fail() ? nullptr : real_.xRealloc(p, n); }

  static inline sqlite3_mem_methods real_{};
  static inline bool installed_ = false;
  static inline bool armed_ = false;
  static inline bool failed_ = false;
  static inline bool persistent_ = false;
  static inline long countdown_ = -1;
  static inline long period_ = 0;
  static inline long allocations_ = 0;
};

}  // namespace quorvex_test

#endif
