// Caches allocated and released from several threads at once: the pool lock must keep every
// slot owned by exactly one cache.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "quorvex/runtime/connection_cache.h"

// At most 8 threads times 4 caches, 32 slots, are in use at once. That is half the pool, so a null
// from the allocation can't be put down to a full pool and counts as a failure.
TEST(PoolThreads, ConcurrentAllocationKeepsSlotsDistinct) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&failures] {
      for (int r = 0; r < kRounds; r++) {
        ConnectionCache *c[4];
        for (auto &slot : c) {
          slot = quorvex_alloc_connection();
          if (slot == nullptr) failures++;
        }
        for (auto *slot : c) {
          if (slot == nullptr) continue;
          // Writes to the slot while other threads write to theirs, so a slot handed to two caches
          // would also show up as a race or a double release under a sanitizer.
          veskSetGeosErrorMsg_r(slot, "busy");
          quorvex_cleanup_ex(slot);
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // All slots are free again: 64 allocations succeed with indexes 0..63.
  std::set<int> seen;
  std::vector<ConnectionCache *> all;
  for (int i = 0; i < 64; i++) {
    ConnectionCache *c = quorvex_alloc_connection();
    ASSERT_NE(c, nullptr);
    // The set drops repeated indexes, so a size of 64 after 64 allocations means that no two live
    // caches share a slot.
    seen.insert(c->slotIndex);
    all.push_back(c);
  }
  EXPECT_EQ(seen.size(), 64u);
  for (auto *c : all) quorvex_cleanup_ex(c);
}

TEST(PoolThreads, FirstInitialisationFromManyThreads) {
  // Undoes any initialisation by an earlier test, so the eight threads really compete to be the
  // first.
  quorvex_shutdown();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) threads.emplace_back([] { quorvex_initialize(); });
  for (auto &th : threads) th.join();
  ConnectionCache *c = quorvex_alloc_connection();
  ASSERT_NE(c, nullptr);
  quorvex_cleanup_ex(c);
}
