// The text buffer's growth steps and failure flag, and the number-text normaliser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvex/encodings/encodings.h"

namespace {

// A first append sizes the buffer to the fragment plus 1025, so an empty string gives 1025 and ten
// characters give 1035. Later appends grow it only when the text and its terminator no longer fit.
TEST(OutBuffer, GrowthSteps) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  EXPECT_EQ(b.Text, nullptr);
  veskAppendToOutBuffer(&b, "");
  ASSERT_NE(b.Text, nullptr);
  EXPECT_STREQ(b.Text, "");
  EXPECT_EQ(b.Length, 0);
  EXPECT_EQ(b.Capacity, 1025);
  veskOutBufferReset(&b);
  veskOutBufferReset(&b);  // twice is harmless

  veskAppendToOutBuffer(&b, "0123456789");
  EXPECT_EQ(b.Capacity, 1035);
  EXPECT_EQ(b.Length, 10);
  // Length becomes 10 + 1020 = 1030, and with the terminator 1031 bytes are needed, so the 1035
  // bytes held are enough.
  std::string filler(1020, 'x');
  veskAppendToOutBuffer(&b, filler.c_str());
  EXPECT_EQ(b.Length, 1030);
  EXPECT_EQ(b.Capacity, 1035);
  // The text now needs 1041 bytes. The new capacity is the old one plus the fragment plus a step
  // of 4197, which makes 5242.
  veskAppendToOutBuffer(&b, "0123456789");
  EXPECT_EQ(b.Capacity, 1035 + 10 + 4197);
  EXPECT_EQ(b.Length, 1040);
  EXPECT_EQ(std::strlen(b.Text), 1040u);
  EXPECT_EQ(std::string(b.Text).substr(1030), "0123456789");
  veskOutBufferReset(&b);
  EXPECT_EQ(b.Text, nullptr);
  EXPECT_EQ(b.Capacity, 0);
}

// From a given capacity, a fragment that does not fit grows the buffer by the listed step.
TEST(OutBuffer, GrowthBoundaries) {
  // The rows stand in pairs around a limit: 4196 still takes the step of 4197 while 4197 already
  // takes 65537, and 65536 still takes 65537 while 65537 takes 1048577.
  struct Case {
    int capacity;
    int step;  // beyond the capacity and the fragment
  } cases[] = {{4196, 4197}, {4197, 65537}, {65536, 65537}, {65537, 1048577}};
  for (const Case &c : cases) {
    veskOutBuffer b;
    veskOutBufferInitialize(&b);
    // Reach the capacity exactly: first append sizes to n + 1025.
    std::string first(static_cast<size_t>(c.capacity - 1025), 'a');
    veskAppendToOutBuffer(&b, first.c_str());
    ASSERT_EQ(b.Capacity, c.capacity);
    // One byte is left for the terminator. For capacity 4196 the first append is 3171 characters,
    // so this one is 1024 and Length ends at 4195.
    std::string rest(static_cast<size_t>(c.capacity - 1 - b.Length), 'b');
    veskAppendToOutBuffer(&b, rest.c_str());  // exactly fits: no growth
    ASSERT_EQ(b.Capacity, c.capacity);
    ASSERT_EQ(b.Length, c.capacity - 1);
    veskAppendToOutBuffer(&b, "12345");
    EXPECT_EQ(b.Capacity, c.capacity + 5 + c.step) << c.capacity;
    EXPECT_EQ(b.Failed, 0);
    veskOutBufferReset(&b);
  }
}

// A caller keeps the text by copying the pointer and clearing Text before the reset. From then on
// it owns the block and must release it with free.
TEST(OutBuffer, TakingTheTextOver) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  veskAppendToOutBuffer(&b, "POINT(1 2)");
  ASSERT_EQ(b.Failed, 0);
  char *text = b.Text;
  int length = b.Length;
  b.Text = nullptr;
  veskOutBufferReset(&b);  // frees nothing
  EXPECT_EQ(length, 10);
  EXPECT_STREQ(text, "POINT(1 2)");
  std::free(text);
}

TEST(OutBuffer, FailedGrowthKeepsTheTextAndTheFlag) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  veskAppendToOutBuffer(&b, "abc");
  // The true capacity is kept because both fields are about to hold false values that do not match
  // the small block really allocated.
  int real_capacity = b.Capacity;
  // Pretend the text is near the 32-bit limit: the next growth cannot be expressed.
  b.Capacity = 2147483647 - 10;
  // Only two bytes seem to be left, so five characters force a growth, and 2147483637 + 5 plus
  // even the smallest step exceeds the largest int.
  b.Length = 2147483647 - 12;
  veskAppendToOutBuffer(&b, "12345");
  EXPECT_EQ(b.Failed, 1);
  EXPECT_EQ(b.Capacity, 2147483647 - 10);
  EXPECT_EQ(b.Length, 2147483647 - 12);
  // Three characters are really stored, so with Length back at 3 the next append lands right after
  // them.
  b.Capacity = real_capacity;
  b.Length = 3;
  veskAppendToOutBuffer(&b, "de");
  EXPECT_STREQ(b.Text, "abcde") << "later appends still work";
  EXPECT_EQ(b.Failed, 1) << "but the flag stays until reset";
  veskOutBufferReset(&b);
  EXPECT_EQ(b.Failed, 0);
}

// Trailing zeros go only after a decimal point, so 100 stays as it is. The minus sign goes only
// when nothing but zero is left: -0.000000 becomes 0, while -0.000001 keeps its sign.
TEST(NumberText, Normalising) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"12.500000", "12.5"}, {"3.000000", "3"},
      {"10.000000", "10"},   {"0.000000", "0"},
      {"-0.000000", "0"},    {"-0.000001", "-0.000001"},
      {"100", "100"},        {"-100", "-100"},
      {"-0", "0"},           {"0", "0"},
      {"NaN", "nan"},        {"-1.#IND", "nan"},
      {"1.#QNAN", "nan"},    {"-1.#QNAN", "nan"},
      {"1.#IND", "nan"},     {"", ""},
      {"Inf", "Inf"},        {"1000.0", "1000"},
      {"0.10", "0.1"},
  };
  for (const Case &c : cases) {
    char buf[64];
    // The normaliser edits its argument in place, so the literal is first copied into writable
    // memory.
    std::strcpy(buf, c.in);
    veskNormalizeNumberText(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
