// Linked into every GoogleTest program: a test case that skipped (GTEST_SKIP: no locale, server
// or sanitizer allocator here) decides the program's exit code by the rule of ci_skip.h. Outside
// CI a run that failed nothing but skipped a case exits 77, which ctest reports as "Skipped";
// under CI=true it fails. The code is set after main has returned, so the program's own cleanup
// (servers, temporary homes, the toolkit) still runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/ci_skip.h"

namespace {

int g_exit_code = 0;

void ExitWithDecidedCode() {
  std::fflush(stdout);
  std::_Exit(g_exit_code);
}

std::string SkipReason(const ::testing::TestResult &result) {
  for (int i = 0; i < result.total_part_count(); i++) {
    const ::testing::TestPartResult &part = result.GetTestPartResult(i);
    if (part.skipped() && part.message() != nullptr && *part.message() != '\0') return part.message();
  }
  return "no reason given";
}

class CiSkipGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo &info) override {
    if (!info.result()->Skipped()) return;
    skipped_++;
    const std::string reason = SkipReason(*info.result());
    if (orvanta_test::UnderCi())
      std::printf("FAIL: %s.%s was skipped (%s); under CI nothing skips\n", info.test_suite_name(), info.name(),
                  reason.c_str());
    else
      std::printf("skipped: %s.%s: %s\n", info.test_suite_name(), info.name(), reason.c_str());
  }
  void OnTestProgramEnd(const ::testing::UnitTest &unit) override {
    if (skipped_ == 0 || (!unit.Passed() && !orvanta_test::UnderCi())) return;
    g_exit_code = orvanta_test::UnderCi() ? 1 : orvanta_test::kSkipCode;
    std::atexit(ExitWithDecidedCode);
  }

 private:
  int skipped_ = 0;
};

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CiSkipGuard);
  return true;
}();

}  // namespace
