// The date, date-time and time texts that the cell stores write digit by digit must be the
// texts of the printf forms they replace ("%04d-%02d-%02d", "%02d:%02d:%02d") for every serial:
// both day systems, the 1900 system's 29 February, years of five and more digits, fractions
// that round to 24:00:00, negative and non-finite serials.
#include "ledgra/ledgra.h"
#include "ledgra/workbook.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives the expected date text. The widths in the form are minimums, so a year of five or more
// digits widens the text instead of being cut.
std::string printf_date(int64_t days, uint16_t system) {
  int y, m, d;
  ledgra::ledgra_serial_to_date(days, system, &y, &m, &d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string printf_time(double fraction) {
  int h, mi, s;
  ledgra::ledgra_fraction_to_time(fraction, &h, &mi, &s);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return buf;
}

// Floors toward the earlier day, so -0.5 gives -1. A serial outside the 32-bit range gives day 0,
// and so does a NaN, because both comparisons are then false.
int64_t whole_days(double serial) {
  const double f = std::floor(serial);
  return f >= -2147483648.0 && f <= 2147483647.0 ? static_cast<int64_t>(f) : 0;
}

// The part is taken from the floor and so is not negative: -0.5 gives 0.5. Infinity minus infinity
// is NaN, which becomes 0.
double fraction(double serial) {
  const double f = serial - std::floor(serial);
  return std::isfinite(f) ? f : 0.0;
}

TEST(LedgraDateTexts, AreThePrintfTextsForEverySerial) {
  ledgra_workbook wb;
  ledgra::ledgra_sheet sheet;
  // The budget matches the one row of three cells and is set before the grid is allocated.
  wb.cell_budget = 3;
  ASSERT_EQ(ledgra::allocate_grid(&wb, &sheet, 1, 3), LEDGRA_OK);
  wb.current = &sheet;

  std::vector<double> serials = {-1e300,
                                 -5,
                                 -0.5,
                                 0,
                                 0.25,
                                 1,
                                 59,
                                 60,
                                 60.5,
                                 61,
                                 45000.999999999,
                                 2958465.75,
                                 2958466,
                                 3e6 + 0.1,
                                 1e9 + 0.9999,
                                 2147483647.5,
                                 2147483648.0,
                                 1e300,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> any(-1e5, 3e9);
  // The first 10000 serials reach past 2147483647 and so also meet the fallback to day 0. The
  // others are divided by 32768, which brings them to about -3 to 91553, ordinary dates with finer
  // fractions. The fixed seed repeats the same serials on each run with the same library.
  for (int i = 0; i < 20000; i++) serials.push_back(i < 10000 ? any(rng) : std::ldexp(any(rng), -15));
  for (uint16_t system : {0, 1}) {
    wb.date_system = system;
    for (double serial : serials) {
      const std::string date = printf_date(whole_days(serial), system);
      const std::string time = printf_time(fraction(serial));
      // Each serial overwrites the same three cells, so the texts are compared before the next one
      // is stored.
      ASSERT_EQ(ledgra::ledgra_store_date(&wb, 0, 0, serial), LEDGRA_OK);
      ASSERT_EQ(ledgra::ledgra_store_datetime(&wb, 0, 1, serial), LEDGRA_OK);
      ASSERT_EQ(ledgra::ledgra_store_time(&wb, 0, 2, serial), LEDGRA_OK);
      EXPECT_EQ(sheet.types[0], LEDGRA_CELL_DATE);
      EXPECT_EQ(sheet.values[0].text_value, date) << serial;
      EXPECT_EQ(sheet.values[1].text_value, date + " " + time) << serial;
      EXPECT_EQ(sheet.values[2].text_value, time) << serial;
    }
  }
}

}  // namespace
