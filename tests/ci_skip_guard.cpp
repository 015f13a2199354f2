// Linked into every GoogleTest program: under CI (CI=true) a skipped test case is a failure,
// since there a missing locale, server or sanitizer runtime means the machine is not set up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool UnderCi() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

class CiSkipGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo &info) override {
    if (!info.result()->Skipped()) return;
    skipped_++;
    std::printf("FAILED under CI: %s.%s was skipped; every check must run here\n", info.test_suite_name(), info.name());
  }
  void OnTestProgramEnd(const ::testing::UnitTest &) override {
    if (skipped_ == 0) return;
    std::fflush(stdout);
    std::_Exit(1);
  }

 private:
  int skipped_ = 0;
};

[[maybe_unused]] const bool registered = [] {
  if (UnderCi()) ::testing::UnitTest::GetInstance()->listeners().Append(new CiSkipGuard);
  return true;
}();

}  // namespace
