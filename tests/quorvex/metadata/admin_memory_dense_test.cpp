// Every allocation of every administration call fails in turn (stride 1). The call runs once;
// at each allocation of the sweep the process forks, and the child goes on with that one
// allocation failed while the parent goes on with it granted, so a point costs only the rest
// of the call after its failure. The child judges what the call left: the connection in
// autocommit, a failed call leaving the database's bytes (or its schema and rows) as before,
// a call that succeeded leaving what a run without failures leaves, and (every kRetryStride-th
// failed point, and wherever anything else was wrong) the same call without failures then
// succeeding. Each test takes the points of one residue modulo kResidues, so the sweep
// spreads over the ctest shards. Forms that repeat another row's steps with another filter or
// flag are left to the spread test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/quorvex/failing_allocator.h"
#include "tests/quorvex/metadata/admin_calls.h"

namespace {

using metadata_test::AdminCall;
using metadata_test::answerOf;
using metadata_test::bytesOf;
using metadata_test::Connection;
using metadata_test::difference;
using metadata_test::kCalls;
using metadata_test::refused;
using metadata_test::SetUpDatabase;
using metadata_test::stateOf;

constexpr long kResidues = 16;
// The residues swept: all of them (every allocation), or in a sanitizer build, where each fork
// of the instrumented process costs many times more, the first only (every 16th allocation).
#ifndef DENSE_SWEPT_RESIDUES
#define DENSE_SWEPT_RESIDUES kResidues
#endif
constexpr long kSweptResidues = DENSE_SWEPT_RESIDUES;
constexpr long kRetryStride = 16;

// SQLite's allocator with a fork at each allocation of the sweep: the child sees that
// allocation fail and no later one, the parent waits for the child's verdict and goes on.
class ForkingAllocator {
 public:
  static void install() {
    if (installed_) return;
    installed_ = true;
    quorvex_test::replaceAllocation(
        &real_, [](int n) { return decide() ? nullptr : real_.xMalloc(n); },
        [](void *p, int n) { return decide() ? nullptr : real_.xRealloc(p, n); });
    // No mutexes: a child forked while the parent holds a connection's recursive mutex could
    // never take it again (its owner is the parent's thread). The test has one thread.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_initialize();
  }
  // Counts from now on; forks at the allocations whose number has residue r modulo m.
  static void sweep(long m, long r) {
    count_ = 0;
    modulus_ = m;
    residue_ = r;
    armed_ = true;
    child_ = false;
    failedHere_ = -1;
    verdicts_.clear();
  }
  static void count() { sweep(0, 0); }
  static void disarm() { armed_ = false; }
  static long allocations() { return count_; }
  static bool inChild() { return child_; }
  static long failedAllocation() { return failedHere_; }
  // In the child: hands the verdict ("" when all holds) to the parent and ends the child.
  [[noreturn]] static void report(const std::string &verdict) {
    const char *p = verdict.data();
    size_t left = verdict.size();
    while (left > 0) {
      const ssize_t n = write(pipe_, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The points judged and what was wrong at each, as the parent collected them.
  static long judged() { return judged_; }
  static const std::vector<std::string> &verdicts() { return verdicts_; }

 private:
  static bool decide() {
    if (!armed_) return false;
    const long index = count_++;
    if (child_ || modulus_ == 0 || index % modulus_ != residue_) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      pipe_ = fds[1];
      child_ = true;
      armed_ = false;
      failedHere_ = index;
      return true;
    }
    close(fds[1]);
    std::string verdict;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) verdict.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0)
      verdict = "fork failed";
    else if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      verdict += " (the run ended abnormally, status " + std::to_string(status) +
                 ": the spread test with this point shows the report)";
    judged_++;
    if (!verdict.empty()) verdicts_.push_back("allocation " + std::to_string(index) + ": " + verdict);
    return false;
  }

  static inline sqlite3_mem_methods real_{};
  static inline bool installed_ = false;
  static inline bool armed_ = false;
  static inline bool child_ = false;
  static inline long count_ = 0, modulus_ = 0, residue_ = 0, failedHere_ = -1, judged_ = 0;
  static inline int pipe_ = -1;
  static inline std::vector<std::string> verdicts_;
};

class DenseSweep : public testing::TestWithParam<std::tuple<size_t, long>> {
 protected:
  static void SetUpTestSuite() { ForkingAllocator::install(); }
};

// What the child finds after the call failed at its allocation.
std::string judge(Connection &c, const AdminCall &k, const std::string &a, const std::vector<unsigned char> &image,
                  const std::vector<std::string> &before, const std::vector<std::string> &complete, bool retry) {
  std::string out;
  if (!sqlite3_get_autocommit(c.db)) {
    out += "the connection is left inside a transaction; ";
    sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (refused(a)) {
    if (bytesOf(c.db) != image) {
      const std::vector<std::string> after = stateOf(c, true);
      if (after != before) out += "a failed call left a change behind:\n" + difference(after, before);
    }
    if (!retry && out.empty()) return out;
    const std::string again = answerOf(c, k);
    if (refused(again)) out += "the retry is refused; ";
  }
  const std::vector<std::string> last = stateOf(c, false);
  if (last != complete)
    out += "(answer " + a + ") not what a run without failures leaves:\n" + difference(last, complete);
  return out;
}

TEST_P(DenseSweep, EveryAllocationFails) {
  const AdminCall &k = kCalls[std::get<0>(GetParam())];
  const long residue = std::get<1>(GetParam());
  SCOPED_TRACE(k.call);
  if (!k.dense) return;  // another row's sweep covers its steps
  const SetUpDatabase setup(k.setup);
  const metadata_test::CleanRun clean = metadata_test::cleanRun<ForkingAllocator>(k, setup);
  ASSERT_FALSE(refused(clean.answer)) << "fails on its own";
  const std::vector<std::string> &before = clean.before, &complete = clean.complete;
  const long total = clean.allocations;
  // The messages of the failing runs are not the test's subject.
  const int savedStderr = dup(2);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 2);
  {
    Connection c;
    setup.into(c);
    ForkingAllocator::sweep(kResidues, residue);
    const long judgedBefore = ForkingAllocator::judged();
    const std::string a = answerOf(c, k);
    ForkingAllocator::disarm();
    if (ForkingAllocator::inChild()) {
      const long n = ForkingAllocator::failedAllocation();
      ForkingAllocator::report(judge(c, k, a, setup.image(), before, complete, (n / kResidues) % kRetryStride == 0));
    }
    dup2(savedStderr, 2);
    close(savedStderr);
    close(devNull);
    EXPECT_FALSE(refused(a)) << "the sweep's own run fails";
    const long judged = ForkingAllocator::judged() - judgedBefore;
    EXPECT_GE(judged, total / kResidues) << "points judged";
    for (const std::string &v : ForkingAllocator::verdicts()) ADD_FAILURE() << v;
    RecordProperty("allocations", static_cast<int>(total));
    RecordProperty("swept", static_cast<int>(ForkingAllocator::allocations()));
  }
}

std::string sweepName(const testing::TestParamInfo<std::tuple<size_t, long>> &info) {
  return std::to_string(std::get<0>(info.param)) + "_" + metadata_test::callName(kCalls[std::get<0>(info.param)]) +
         "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Calls, DenseSweep,
                         testing::Combine(testing::Range<size_t>(0, kCalls.size()),
                                          testing::Range<long>(0, kSweptResidues)),
                         sweepName);

}  // namespace
