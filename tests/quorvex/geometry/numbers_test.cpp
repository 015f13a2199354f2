// The text-to-number routine: "." under any locale, the NaN spellings, strtod-like prefixes.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "quorvex/runtime/numbers.h"

namespace {

struct Case {
  const char *text;
  double value;  // NaN means "expect NaN"
  // Characters used from the start of the text, leading blanks and sign included: "  -3.25xyz"
  // uses 2 + 5 = 7. It is 0 when no number is found.
  size_t consumed;
};

// An incomplete exponent is given back, so "1e" uses 1 character, and "0x10" stops after its 0.
// Overflow gives infinity and underflow 0, with the whole text used.
const Case kCases[] = {
    {"12.5", 12.5, 4},
    {"  -3.25xyz", -3.25, 7},
    {"+7", 7, 2},
    {"+-7", 0, 0},
    {".5", 0.5, 2},
    {"5.", 5, 2},
    {"1e3", 1000, 3},
    {"1e", 1, 1},
    {"1E-2,", 0.01, 4},
    {"12,5", 12, 2},
    {"abc", 0, 0},
    {"", 0, 0},
    {"-", 0, 0},
    {"\t\n 42", 42, 5},
    {"nan", NAN, 3},
    {"NaN", NAN, 3},
    {"-nan", NAN, 4},
    {"1.#QNAN", NAN, 7},
    {"-1.#QNAN", NAN, 8},
    {"-1.#IND", NAN, 7},
    {"1.#IND00", NAN, 6},
    {"inf", INFINITY, 3},
    {"-Infinity", -INFINITY, 9},
    {"1e400", INFINITY, 5},
    {"-1e400", -INFINITY, 6},
    {"1e-400", 0, 6},
    {"0.1", 0.1, 3},
    {"1.7976931348623157e308", 1.7976931348623157e308, 22},
    {"0x10", 0, 1},
};

void expectValue(double got, double want, const char *text) {
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << text;
  else
    EXPECT_EQ(got, want) << text;
}

TEST(NumberReader, Table) {
  for (const Case &c : kCases) {
    expectValue(veskParseNumber(c.text), c.value, c.text);
    // Larger than any count in the table, so a count left unwritten fails.
    size_t used = 99;
    expectValue(veskParseNumberN(c.text, std::strlen(c.text), &used), c.value, c.text);
    EXPECT_EQ(used, c.consumed) << c.text;
  }
  EXPECT_EQ(veskParseNumber(nullptr), 0);
}

TEST(NumberReader, LengthBoundsTheText) {
  size_t used;
  EXPECT_EQ(veskParseNumberN("12345", 3, &used), 123);
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(veskParseNumberN("1.#QNAN", 4, &used), 1) << "a cut spelling is not NaN";
  EXPECT_EQ(veskParseNumberN("9", 0, &used), 0);
  EXPECT_EQ(used, 0u);
}

TEST(NumberReader, CommaLocaleDoesNotChangeTheDecimalPoint) {
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8", "nl_NL.UTF-8"};
  const char *found = nullptr;
  // Copied because a later setlocale call may overwrite the returned string.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  for (const char *n : names)
    if (std::setlocale(LC_NUMERIC, n) != nullptr) {
      found = n;
      break;
    }
  // Failed setlocale calls change nothing, so there is nothing to restore.
  if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(veskParseNumber("1.5"), 1.5);
  EXPECT_EQ(veskParseNumber("1,5"), 1);
  // The locale is process-wide. The checks above are EXPECTs, so a failure still reaches this
  // line.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
