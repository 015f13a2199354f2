// The locale's character-set name asked for from several threads at once: every caller gets
// the same text, and a name once handed out stays readable.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quorvex/formats/formats.h"

TEST(LocaleCharset, SameNameFromEveryThread) {
  const std::string expected = veskGetLocaleCharset();
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); t++)
    threads.emplace_back([&seen, t] {
      const char *last = nullptr;
      for (int i = 0; i < 2000; i++) last = veskGetLocaleCharset();
      seen[t] = last;
    });
  for (auto &th : threads) th.join();
  for (const auto &s : seen) EXPECT_EQ(s, expected);
}
