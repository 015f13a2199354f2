// Every return code has a sentence of its own; what a failing call returns reads as its cause.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ledgra/ledgra.h"

namespace {

// The list is kept by hand: a code added to the header is checked here only once it is added below
// as well.
TEST(LedgraStrerror, EveryCodeItsOwnSentence) {
  const int codes[] = {LEDGRA_ERR_CANNOT_OPEN, LEDGRA_ERR_NO_HANDLE,   LEDGRA_ERR_BAD_HANDLE,
                       LEDGRA_ERR_NO_MEMORY,   LEDGRA_ERR_NO_OUTPUT,   LEDGRA_ERR_UNKNOWN_INFO,
                       LEDGRA_ERR_READ,        LEDGRA_ERR_SEEK,        LEDGRA_ERR_NOT_COMPOUND,
                       LEDGRA_ERR_SECTOR_SIZE, LEDGRA_ERR_NO_FAT,      LEDGRA_ERR_BAD_SECTOR,
                       LEDGRA_ERR_BAD_BOF,     LEDGRA_ERR_NO_STRINGS,  LEDGRA_ERR_STRING_INDEX,
                       LEDGRA_ERR_NO_WORKBOOK, LEDGRA_ERR_SHEET_INDEX, LEDGRA_ERR_NO_SHEET,
                       LEDGRA_ERR_CONVERSION,  LEDGRA_ERR_CODE_PAGE,   LEDGRA_ERR_CELL_POSITION,
                       LEDGRA_ERR_RK_VALUE,    LEDGRA_ERR_MINI_STREAM, LEDGRA_ERR_CHAIN,
                       LEDGRA_ERR_RECORDS,     LEDGRA_ERR_FAULT};
  // Holds the sentences by content, not by pointer. An insert that finds the text already there
  // returns false, so two codes sharing a sentence fail at the second one.
  std::set<std::string> seen;
  for (int code : codes) {
    const std::string text = ledgra_strerror(code);
    EXPECT_NE(text, "unknown error code") << code;
    EXPECT_TRUE(seen.insert(text).second) << code << ": " << text;
  }
  EXPECT_STREQ(ledgra_strerror(LEDGRA_OK), "no error");
  // Positive numbers and negative ones between or beyond the listed codes must all get the
  // fallback text.
  for (int unknown : {-7, -28, 1, 101, -100000})
    EXPECT_STREQ(ledgra_strerror(unknown), "unknown error code") << unknown;

  // From here the codes come out of real failing calls, which ties the cause to its sentence.
  ledgra_workbook *workbook = nullptr;
  const int rc = ledgra_open("/nonexistent/book.xls", &workbook);
  EXPECT_EQ(rc, LEDGRA_ERR_CANNOT_OPEN);
  EXPECT_STREQ(ledgra_strerror(rc), "the file cannot be opened for reading");
  EXPECT_STREQ(ledgra_strerror(ledgra_close(nullptr)), "the handle is NULL");
}

}  // namespace
