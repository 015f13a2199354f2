// What an exception inside VirtualText's reading becomes: this program defines the fault point
// of the surface (quorvex::testFault), which throws at the n-th pass of one named point of the
// text reader or the module. A std::bad_alloc ends the statement with SQLITE_NOMEM; any other
// exception with SQLITE_ERROR and its own text, never "out of memory", and never a scan that
// ends early as if the data had ended. Through the reader's C interface the failing call
// answers 0 and veskTextReaderLastError says why.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvex/runtime/registry.h"
#include "quorvex/vtables/text_reader.h"
#include "tests/quorvex/quorvex_connection.h"
#include "tests/quorvex/vtables/statement_outcome.h"
#include "tests/thrown_faults.h"

namespace {

using thrown_faults::Throw;

const char *const kOutOfRange = "vector::_M_range_check: __n (which is 9) >= this->size() (which is 4)";
const char *const kRuntime = "the line moved under the reader";

struct Seam {
  std::string point;  // the point that counts
  long countdown = -1;
  Throw kind = Throw::Runtime;
  bool fired = false;
} seam;

void arm(const std::string &point, long n, Throw kind) {
  seam.point = point;
  seam.kind = kind;
  seam.fired = false;
  seam.countdown = n;
}

bool disarm() {
  seam.countdown = -1;
  return seam.fired;
}

}  // namespace

void quorvex::testFault(const char *where) {
  if (seam.countdown < 0 || seam.point != where) return;
  if (seam.countdown-- > 0) return;
  seam.fired = true;
  seam.countdown = -1;
  thrown_faults::raise(seam.kind, kOutOfRange, kRuntime);
}

namespace {

// A CSV of this process in $TMPDIR (or /tmp): texts (one quoted with a doubled quote inside),
// integers (one beyond 64 bits, which comes back as the TEXT of its digits) and doubles.
struct CsvFile {
  std::string path;
  CsvFile() {
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/virtual_text_faults_" +
           std::to_string(static_cast<long>(::getpid())) + ".csv";
    std::ofstream out(path);
    out << "id,name,big,value\n";
    for (int i = 0; i < 40; i++) {
      out << i << ",";
      if (i % 7 == 3)
        out << "\"say \"\"hi\"\" " << i << "\"";
      else
        out << "name" << i;
      out << "," << (i == 9 ? "123456789012345678901234567890" : std::to_string(i * 3)) << "," << i << ".25\n";
    }
  }
  ~CsvFile() { std::remove(path.c_str()); }
};

const CsvFile &csvFile() {
  static const CsvFile file;
  return file;
}

using vtables_test::Outcome;

Outcome run(sqlite3 *db, const std::string &sql) { return vtables_test::runStatement(db, sql); }

std::string textOf(Throw kind, const char *unknown) {
  return kind == Throw::OutOfRange ? kOutOfRange : kind == Throw::Runtime ? kRuntime : unknown;
}

struct ModuleCase {
  const char *point;
  const char *query;
};

// The point where a text value is handed to SQLite (ASCII, quoted, and an integer's digits),
// and the load of each line of a scan.
const ModuleCase kModuleCases[] = {
    {"VirtualText text", "SELECT rowid, name FROM vt"},
    {"VirtualText text", "SELECT ROWNO, big, name FROM vt WHERE id > 2"},
    {"VirtualText text", "SELECT max(name), group_concat(name) FROM vt"},
    {"text line", "SELECT ROWNO, id, value FROM vt"},
    {"text line", "SELECT count(*) FROM vt AS a JOIN vt AS b ON a.id = b.id"},
};

class ModuleFaults : public testing::TestWithParam<Throw> {};

TEST_P(ModuleFaults, EveryPassOfAPointFailsTheStatementWithTheExceptionsText) {
  for (const ModuleCase &c : kModuleCases) {
    SCOPED_TRACE(std::string(c.point) + ": " + c.query);
    quorvex_test::QuorvexConnection con;
    ASSERT_NE(con.db, nullptr);
    const std::string create = "CREATE VIRTUAL TABLE vt USING VirtualText('" + csvFile().path +
                               "', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')";
    ASSERT_EQ(sqlite3_exec(con.db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(con.db);
    const Outcome clean = run(con.db, c.query);
    ASSERT_EQ(clean.rc, SQLITE_OK) << clean.message;
    ASSERT_FALSE(clean.rows.empty());
    long fired = 0;
    for (long n = 0;; n++) {
      ASSERT_LT(n, 5000) << "no run without a throw";
      arm(c.point, n, GetParam());
      const Outcome got = run(con.db, c.query);
      if (!disarm()) {
        EXPECT_EQ(got.rc, SQLITE_OK) << got.message;
        EXPECT_EQ(got.rows, clean.rows);
        break;
      }
      fired++;
      if (GetParam() == Throw::BadAlloc) {
        EXPECT_EQ(got.rc, SQLITE_NOMEM) << "pass " << n << ": " << got.message;
      } else {
        EXPECT_EQ(got.rc, SQLITE_ERROR) << "pass " << n << ": " << got.message;
        EXPECT_EQ(got.message, textOf(GetParam(), "unknown error")) << "pass " << n;
      }
    }
    EXPECT_GT(fired, 10) << "the point was passed too rarely";
  }
}

std::string kindName(const testing::TestParamInfo<Throw> &info) { return thrown_faults::nameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Kinds, ModuleFaults,
                         testing::Values(Throw::OutOfRange, Throw::Runtime, Throw::NotStd, Throw::BadAlloc), kindName);

class ReaderFaults : public testing::TestWithParam<Throw> {};

// The parse and a row load through the C interface: 0, and the reason kept, the parse's
// out-of-memory reason as it has always read.
TEST_P(ReaderFaults, TheCallFailsWithItsReason) {
  veskTextReader *r = veskTextReaderAlloc(csvFile().path.c_str(), ',', '"', '.', 1, "UTF-8");
  ASSERT_NE(r, nullptr);
  arm("text parse", 3, GetParam());
  EXPECT_EQ(veskTextReaderParse(r), 0);
  EXPECT_TRUE(disarm());
  ASSERT_NE(veskTextReaderLastError(r), nullptr);
  EXPECT_EQ(std::string(veskTextReaderLastError(r)), GetParam() == Throw::BadAlloc
                                                         ? std::string("Insufficient Memory !!!")
                                                         : textOf(GetParam(), "unknown error"));
  EXPECT_EQ(veskTextReaderColumnCount(r), 0);
  EXPECT_EQ(veskTextReaderRowCount(r), 0);
  ASSERT_EQ(veskTextReaderParse(r), 1);
  EXPECT_EQ(veskTextReaderLastError(r), nullptr);
  EXPECT_EQ(veskTextReaderRowCount(r), 40);
  arm("text line", 0, GetParam());
  EXPECT_EQ(veskTextReaderGetRow(r, 4), 0);
  EXPECT_TRUE(disarm());
  ASSERT_NE(veskTextReaderLastError(r), nullptr);
  EXPECT_EQ(std::string(veskTextReaderLastError(r)),
            GetParam() == Throw::BadAlloc ? std::string("out of memory") : textOf(GetParam(), "unknown error"));
  ASSERT_EQ(veskTextReaderGetRow(r, 4), 1);
  int type = 0;
  char *value = nullptr;
  ASSERT_EQ(veskTextReaderFetchField(r, 1, &type, &value), 1);
  EXPECT_EQ(type, VESK_TEXT_TYPE_TEXT);
  EXPECT_STREQ(value, "name4");
  std::free(value);
  veskTextReaderDestroy(r);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReaderFaults,
                         testing::Values(Throw::OutOfRange, Throw::Runtime, Throw::NotStd, Throw::BadAlloc), kindName);

}  // namespace
