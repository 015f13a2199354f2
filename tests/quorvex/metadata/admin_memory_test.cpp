// Every administration call while SQLite's allocator fails: the n-th allocation inside the
// call fails (once), and every n-th allocation fails for a few n. Afterwards the connection is
// in autocommit, the call either failed and left the database exactly as before (schema and
// rows) or succeeded and left what a run without failures leaves, and the same call without
// failures then succeeds. This runs the first allocations and points spread to the last;
// admin_memory_dense_test fails every allocation of every call in turn.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/quorvex/failing_allocator.h"
#include "tests/quorvex/metadata/admin_calls.h"

namespace {

using metadata_test::AdminCall;
using metadata_test::answerOf;
using metadata_test::CleanRun;
using metadata_test::Connection;
using metadata_test::difference;
using metadata_test::kCalls;
using metadata_test::refused;
using metadata_test::SetUpDatabase;
using metadata_test::stateOf;

using quorvex_test::FailingAllocator;

// One call's runs: what a run without failures makes and leaves, then runs with failures
// judged against it.
class CallUnderFailure {
 public:
  explicit CallUnderFailure(const AdminCall &k) : k_(k), setup_(k.setup) {
    CleanRun clean = metadata_test::cleanRun<FailingAllocator>(k_, setup_);
    EXPECT_FALSE(refused(clean.answer)) << k_.call << " fails on its own";
    before_ = std::move(clean.before);
    complete_ = std::move(clean.complete);
    total_ = clean.allocations;
  }
  long total() const { return total_; }
  int failures() const { return failures_; }

  // once >= 0: that allocation fails; else every period-th.
  void run(long once, long period) {
    const std::string what = once >= 0 ? "allocation " + std::to_string(once) + " of " + std::to_string(total_)
                                       : "every " + std::to_string(period) + "th allocation";
    Connection c;
    setup_.into(c);
    testing::internal::CaptureStderr();
    if (once >= 0)
      FailingAllocator::failOnce(once);
    else
      FailingAllocator::failEvery(period);
    const std::string a = answerOf(c, k_);
    const bool hit = FailingAllocator::disarm();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sqlite3_get_autocommit(c.db)) << what << ": the connection is left inside a transaction";
    if (refused(a)) {
      failures_++;
      EXPECT_TRUE(hit) << what << ": failed without a failing allocation";
      const std::vector<std::string> after = stateOf(c, true);
      EXPECT_TRUE(after == before_) << what << ": a failed call left a change behind:\n" << difference(after, before_);
      if (!sqlite3_get_autocommit(c.db)) c.exec("ROLLBACK");
      testing::internal::CaptureStderr();
      const std::string again = answerOf(c, k_);
      testing::internal::GetCapturedStderr();
      EXPECT_FALSE(refused(again)) << what << ": the retry is refused";
    }
    const std::vector<std::string> last = stateOf(c, false);
    EXPECT_TRUE(last == complete_) << what << " (answer " << a << "): not what a run without failures leaves:\n"
                                   << difference(last, complete_);
  }

 private:
  const AdminCall &k_;
  SetUpDatabase setup_;
  std::vector<std::string> before_, complete_;
  long total_ = 0;
  int failures_ = 0;
};

// The allocation numbers at which one run fails: every one of the first, then spread evenly
// to the last.
std::vector<long> failurePoints(long total) {
  std::vector<long> points;
  for (long n = 0; n < std::min(total, 24L); n++) points.push_back(n);
  for (long k = 1; k <= 24; k++) points.push_back(24 + (total - 24) * k / 25);
  points.push_back(total - 1);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  while (!points.empty() && points.back() >= total) points.pop_back();
  return points;
}

class AdminUnderMemoryFailure : public testing::TestWithParam<size_t> {
 protected:
  static void SetUpTestSuite() { FailingAllocator::install(); }
};

std::string callName(const testing::TestParamInfo<size_t> &info) {
  return std::to_string(info.param) + "_" + metadata_test::callName(kCalls[info.param]);
}

TEST_P(AdminUnderMemoryFailure, SpreadPoints) {
  const AdminCall &k = kCalls[GetParam()];
  SCOPED_TRACE(k.call);
  CallUnderFailure runs(k);
  ASSERT_GT(runs.total(), 10);
  RecordProperty("allocations", static_cast<int>(runs.total()));
  for (long n : failurePoints(runs.total())) runs.run(n, 0);
  for (long period : {101L, 997L}) runs.run(-1, period);
  EXPECT_GT(runs.failures(), 0) << "no failing allocation made the call fail";
}

INSTANTIATE_TEST_SUITE_P(Calls, AdminUnderMemoryFailure, testing::Range<size_t>(0, kCalls.size()), callName);

}  // namespace
