// Handles share nothing: workbooks opened and read on several threads at once give the
// same cells as one read alone.
#include "ledgra/ledgra.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Turns every cell of a workbook into one string, so two readings compare with a single equality
// check. The test digests each file alone first, then runs four threads per file, each opening its
// own handle, and compares the results by index.
std::string digest(const char *path) {
  ledgra_workbook *wb = nullptr;
  if (ledgra_open(path, &wb) != LEDGRA_OK) return "open failed";
  std::string out;
  unsigned sheets = 0;
  ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &sheets);
  for (unsigned short s = 0; s < sheets; ++s) {
    ledgra_set_current_sheet(wb, s);
    unsigned rows = 0;
    unsigned short cols = 0;
    ledgra_sheet_size(wb, &rows, &cols);
    for (unsigned r = 0; r < rows; ++r)
      for (unsigned short c = 0; c < cols; ++c) {
        ledgra_cell_value v;
        ledgra_cell(wb, r, c, &v);
        // The type goes before the value, so the integer 5 and the text 5 give different strings.
        out += std::to_string(v.type);
        if (v.type == LEDGRA_CELL_INT) out += std::to_string(v.value.int_value);
        if (v.type >= LEDGRA_CELL_TEXT) out += v.value.text_value;
        out += ';';
      }
  }
  ledgra_close(wb);
  return out;
}

TEST(LedgraThreads, HandlesAreIndependent) {
  const std::vector<std::string> files = {"xlwt_strings.xls", "hand_biff5.xls", "xlwt_basic.xls", "hand_biff2.xls"};
  std::vector<std::string> expected;
  for (const auto &f : files)
    expected.push_back(digest((std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/xls/" + f).c_str()));
  // Sized before any thread starts, so each thread writes its own element and nothing moves: 4
  // files give 16 slots, and slot 5 takes file 5 % 4 = 1.
  std::vector<std::string> got(files.size() * 4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      got[i] = digest((std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/xls/" + files[i % files.size()]).c_str());
    });
  for (auto &t : threads) t.join();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i % files.size()]) << files[i % files.size()];
}

}  // namespace
