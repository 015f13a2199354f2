// What an exception inside an open becomes: this program defines Ledgra's fault point
// (ledgra::testFault), which throws while the workbook is being read. A std::bad_alloc is
// LEDGRA_ERR_NO_MEMORY as it always was; any other exception is LEDGRA_ERR_FAULT, never a lack
// of memory; either way no handle is handed out, and the next open reads the workbook whole.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "ledgra/ledgra.h"
#include "ledgra/test_fault.hpp"

namespace {

enum class Throw { None, OutOfRange, Runtime, NotStd, BadAlloc };
Throw armed = Throw::None;
std::string reached;

}  // namespace

void ledgra::testFault(const char *where) {
  const Throw kind = armed;
  armed = Throw::None;
  if (kind == Throw::None) return;
  reached = where;
  switch (kind) {
    case Throw::OutOfRange: throw std::out_of_range("vector::_M_range_check: __n (which is 9) >= this->size()");
    case Throw::Runtime: throw std::runtime_error("the record reader lost its place");
    case Throw::NotStd: throw 7;
    case Throw::BadAlloc: throw std::bad_alloc();
    case Throw::None: break;
  }
}

namespace {

std::string fixture(const char *name) { return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/xls/" + name; }

struct Case {
  Throw kind;
  int status;
};

TEST(LedgraFaultStatus, AFaultIsNoLackOfMemory) {
  const Case cases[] = {{Throw::OutOfRange, LEDGRA_ERR_FAULT},
                        {Throw::Runtime, LEDGRA_ERR_FAULT},
                        {Throw::NotStd, LEDGRA_ERR_FAULT},
                        {Throw::BadAlloc, LEDGRA_ERR_NO_MEMORY}};
  const std::string path = fixture("hand_biff5.xls");
  for (const Case &c : cases) {
    for (const bool metadata : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (metadata ? " metadata" : " full"));
      ledgra_workbook *wb = reinterpret_cast<ledgra_workbook *>(&armed);  // any non-null value
      armed = c.kind;
      reached.clear();
      const int rc = metadata ? ledgra_open_metadata(path.c_str(), &wb) : ledgra_open(path.c_str(), &wb);
      EXPECT_EQ(reached, "open");
      EXPECT_EQ(rc, c.status) << ledgra_strerror(rc);
      EXPECT_EQ(wb, nullptr);
      if (c.kind != Throw::BadAlloc) {
        EXPECT_STREQ(ledgra_strerror(rc), "the reader met an internal fault");
      }
      // Nothing of the failed open stays behind: the same file opens whole.
      ASSERT_EQ(ledgra_open(path.c_str(), &wb), LEDGRA_OK);
      unsigned int sheets = 0;
      EXPECT_EQ(ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &sheets), LEDGRA_OK);
      EXPECT_GE(sheets, 1u);
      EXPECT_EQ(ledgra_close(wb), LEDGRA_OK);
    }
  }
}

}  // namespace
