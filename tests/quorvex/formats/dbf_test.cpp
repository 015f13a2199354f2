// Stand-alone DBF reader and writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tests/quorvex/quorvex_connection.h"

using namespace formats_test;

namespace {

// Drives the DBF reader and writer through real files in a temporary folder, then compares return
// codes, error texts and raw bytes. The reader tests damage a copy of a fixture byte by byte and
// open the result. The writer tests send the same rows through the stand-alone DBF writer and the
// shapefile writer, and compare the two files or read them back through SQL virtual tables. In
// both cases the headers are flushed and the writers released before anything reads the files. A
// failed open still returns an object, whose Valid and LastError tell what happened.
DbfPtr openRead(const std::string &path, const char *from = "CP1252") {
  DbfPtr dbf(veskAllocDbf());
  veskOpenDbfRead(dbf.get(), path.c_str(), from, "UTF-8");
  return dbf;
}

// A null LastError becomes an empty text, so that it can be compared and printed like any other.
std::string lastError(const veskDbf *d) { return d->LastError ? d->LastError : ""; }

TEST(DbfReader, DeletedRecordsCutTablesAndHeaderCounts) {
  TempDir dir;
  const Bytes memo = readFile(fixture("memo.dbf"));
  ASSERT_EQ(get32le(memo, 4), 3);
  // The header holds the record length in bytes 10 and 11, low byte first; it counts the deletion
  // flag too.
  const std::size_t recordLength = memo[10] | (memo[11] << 8);
  // A deleted record with bytes the converter rejects still reads as deleted; the last record
  // cut short (and no end marker): the two whole records of the three the header announces.
  Bytes b = memo;
  // Start of the second record: the 32-byte header, three descriptors of 32 bytes, the terminator
  // and one record of 18 bytes, so 147. The byte there is the deletion flag, and the field data
  // begins one further on.
  const std::size_t rec1 = 32 + 96 + 1 + 18;
  b[rec1 + 1] = 0x81;  // undefined in CP1252
  // Takes off the end marker and five bytes of the third record, which leaves 13 of its 18.
  b.resize(b.size() - 1 - 5);
  const std::string path = dir / "t.dbf";
  writeFile(path, b);
  DbfPtr dbf = openRead(path);
  ASSERT_EQ(dbf->Valid, 1) << lastError(dbf.get());
  EXPECT_EQ(dbf->DbfRecordCount, 2);
  int deleted = -1;
  ASSERT_EQ(veskReadDbfEntity(dbf.get(), 0, &deleted), 1);
  EXPECT_EQ(deleted, 0);
  ASSERT_EQ(veskReadDbfEntity(dbf.get(), 1, &deleted), 1);
  EXPECT_EQ(deleted, 1);
  // The fields of a deleted record are not converted, which is why the undefined byte raises no
  // error.
  EXPECT_EQ(dbf->Fields->First->Value, nullptr);
  // The cut record counts as the end of the data: the result is 0, yet no error is set.
  EXPECT_EQ(veskReadDbfEntity(dbf.get(), 2, &deleted), 0);
  EXPECT_EQ(dbf->LastError, nullptr) << lastError(dbf.get());
  // Reading again from the start after the end.
  ASSERT_EQ(veskReadDbfEntity(dbf.get(), 0, &deleted), 1);
  EXPECT_EQ(dbf->LastError, nullptr);

  // A second open on the same object is refused with a message, but must leave the open file as it
  // was: the read below still works.
  veskOpenDbfRead(dbf.get(), path.c_str(), "CP1252", "UTF-8");
  EXPECT_EQ(lastError(dbf.get()), "attempting to reopen an already opened DBF\n");
  EXPECT_NE(dbf->File, nullptr);
  EXPECT_EQ(veskReadDbfEntity(dbf.get(), 0, &deleted), 1);

  // Every whole record the file holds is read, whatever count the header gives.
  for (unsigned count : {0u, 1u, 2u, 9u, 0xFFFFFFFFu}) {
    // The fixture has three records. Four copies of its last one go in before the end marker, so
    // seven can be read under any of the announced counts. The copied range comes from memo, not
    // from c, because inserting a vector's own elements into itself is not allowed; c.end() is
    // taken anew each time, as the insertion may move the storage.
    Bytes c = memo;
    put32le(c, 4, static_cast<int>(count));
    for (int extra = 0; extra < 4; extra++) c.insert(c.end() - 1, memo.end() - 1 - recordLength, memo.end() - 1);
    writeFile(path, c);
    DbfPtr d = openRead(path);
    ASSERT_EQ(d->Valid, 1) << lastError(d.get());
    // Reading stops at the first index that gives 0, so n ends as the number of records read.
    int n = 0;
    while (veskReadDbfEntity(d.get(), n, &deleted)) n++;
    EXPECT_EQ(n, 7) << count;
    EXPECT_EQ(d->LastError, nullptr) << lastError(d.get());
  }
}

TEST(DbfReader, RefusedHeaders) {
  TempDir dir;
  const std::string path = dir / "t.dbf";
  struct Case {
    unsigned char version;
    const char *family;
  } versions[] = {{0x30, "Visual FoxPro format"},
                  {0x02, "FoxBASE format"},
                  {0xCB, "dBASE IV format"},
                  {0x04, "unknown format"}};
  for (const auto &v : versions) {
    // Each round starts from an unchanged fixture, so that the version byte is the single
    // difference.
    Bytes b = readFile(fixture("memo.dbf"));
    b[0] = v.version;
    writeFile(path, b);
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%02x", v.version);
    // The number is printed as two lower-case hex digits, 0xCB as "cb". The temporary DbfPtr lives
    // to the end of the statement, long enough for lastError to copy the text.
    EXPECT_EQ(lastError(openRead(path).get()), "'" + path + "'\ninvalid magic number " + hex + " [" + v.family + "]");
  }
  const Bytes memo = readFile(fixture("memo.dbf"));
  // Twenty bytes are fewer than the 32 of a header. Seventy hold the header and one descriptor (64
  // bytes) and end 6 bytes into the second.
  struct Damage {
    const char *what;
    Bytes bytes;
  } damages[] = {
      {"short header", Bytes(20, 3)},
      {"descriptors cut", Bytes(memo.begin(), memo.begin() + 70)},
  };
  for (const auto &d : damages) {
    writeFile(path, d.bytes);
    EXPECT_EQ(lastError(openRead(path).get()), "'" + path + "' is corrupted / has invalid format") << d.what;
  }
  Bytes b = readFile(fixture("memo.dbf"));
  // Byte 11 of a descriptor is the field type; here it is that of the first field.
  b[32 + 11] = 'X';
  writeFile(path, b);
  EXPECT_EQ(lastError(openRead(path).get()), "'" + path + "' contains unsupported data types");
  b = readFile(fixture("memo.dbf"));
  // The first byte of the first field's name. The file is opened as UTF-8 below because CP1252 has
  // a character for 0xC3 and would accept it.
  b[32] = 0xC3;  // a lone lead byte is no UTF-8
  writeFile(path, b);
  EXPECT_EQ(lastError(openRead(path, "UTF-8").get()), "'" + path + "' field name: invalid character sequence");
  EXPECT_EQ(lastError(openRead(dir / "none.dbf").get()),
            "unable to open '" + (dir / "none.dbf") + "' for reading: No such file or directory");
}

TEST(DbfWriter, LongTextsAndTheSameBytesAsTheShapefileWriter) {
  TempDir dir;
  // Makes a new list at each call, as each writer holds one of its own. The fields take 254 + 6
  // bytes, so a record is 261 bytes long with its deletion flag.
  auto fields = [] {
    veskDbfList *l = veskAllocDbfList();
    veskAddDbfField(l, "text", 'C', 0, 254, 0);
    veskAddDbfField(l, "n", 'N', 254, 6, 0);
    return l;
  };
  const std::string path = dir / "table";
  DbfPtr dbf(veskAllocDbf());
  dbf->Fields = fields();
  veskOpenDbfWrite(dbf.get(), path.c_str(), "UTF-8", "UTF-8");
  ASSERT_EQ(dbf->Valid, 1);
  // Opening twice reports an error but keeps the writer usable: Valid stays 1 and the rows below
  // go through the first open.
  veskOpenDbfWrite(dbf.get(), path.c_str(), "UTF-8", "UTF-8");
  EXPECT_EQ(lastError(dbf.get()), "attempting to reopen an already opened DBF file\n");
  EXPECT_EQ(dbf->Valid, 1);

  ShpPtr shp(veskAllocShapefile());
  veskOpenShpWrite(shp.get(), (dir / "shape").c_str(), VESK_POINT, fields(), "UTF-8", "UTF-8");
  ASSERT_EQ(shp->Valid, 1);
  const std::string texts[] = {"short", std::string(600, 'x')};
  for (const auto &t : texts) {
    veskSetStrValue(dbf->Fields->First, t.c_str());
    veskSetIntValue(dbf->Fields->Last, 42);
    veskSetStrValue(shp->Fields->First, t.c_str());
    veskSetIntValue(shp->Fields->Last, 42);
    EXPECT_EQ(veskWriteDbfEntity(dbf.get(), dbf->Fields), 1);
    EXPECT_EQ(veskWriteShpEntity(shp.get(), shp->Fields), 1);
  }
  // 253 ASCII bytes and a two-byte character: the field ends before the character, in blanks;
  // 511 bytes and one at the 512-byte cut: the text ends there.
  for (const std::string &t : {std::string(253, 'a') + "\xc3\xa9", std::string(511, 'a') + "\xc3\xa9"}) {
    // Only the text changes here; the number field keeps the 42 set in the loop before, in both
    // lists.
    veskSetStrValue(dbf->Fields->First, t.c_str());
    veskSetStrValue(shp->Fields->First, t.c_str());
    EXPECT_EQ(veskWriteDbfEntity(dbf.get(), dbf->Fields), 1) << lastError(dbf.get());
    EXPECT_EQ(veskWriteShpEntity(shp.get(), shp->Fields), 1);
  }
  // 0xC3 opens a two-byte UTF-8 sequence, which "(" cannot complete. The write gives 0 and must
  // add no record, as the file size checked below shows.
  const std::string invalid = "ab\xc3(";
  veskSetStrValue(dbf->Fields->First, invalid.c_str());
  EXPECT_EQ(veskWriteDbfEntity(dbf.get(), dbf->Fields), 0);
  EXPECT_EQ(lastError(dbf.get()), "Invalid character sequence");
  veskFlushDbfHeader(dbf.get());
  veskFlushShpHeaders(shp.get());
  dbf.reset();
  shp.reset();
  // The DBF writer uses the path as given, without an extension, while the shapefile writer adds
  // .dbf to its base name.
  const Bytes a = readFile(path), b = readFile(dir / "shape.dbf");
  EXPECT_EQ(a, b);
  // Header, two descriptors, terminator, four records and the end marker: 97 + 1044 + 1 = 1142
  // bytes.
  ASSERT_EQ(a.size(), 32u + 64 + 1 + 4 * 261 + 1);
  // Text of record k starts at 98 + k * 261: 97 bytes of header, then the deletion flag. Record 1
  // is the 600-byte text cut to the width of the field.
  EXPECT_EQ(std::string(a.begin() + 98 + 261, a.begin() + 98 + 261 + 254), std::string(254, 'x'));
  EXPECT_EQ(std::string(a.begin() + 98 + 2 * 261, a.begin() + 98 + 2 * 261 + 254), std::string(253, 'a') + " ");
  EXPECT_EQ(std::string(a.begin() + 98 + 3 * 261, a.begin() + 98 + 3 * 261 + 254), std::string(254, 'a'));

  // A .cpg that cannot be written (a folder holds its name): no .dbf is left behind either.
  ASSERT_EQ(::mkdir((dir / "blocked.cpg").c_str(), 0700), 0);
  DbfPtr blocked(veskAllocDbf());
  blocked->Fields = fields();
  veskOpenDbfWrite(blocked.get(), (dir / "blocked.dbf").c_str(), "UTF-8", "UTF-8");
  EXPECT_EQ(blocked->Valid, 0);
  EXPECT_NE(lastError(blocked.get()).find("blocked.cpg"), std::string::npos) << lastError(blocked.get());
  EXPECT_NE(::access((dir / "blocked.dbf").c_str(), F_OK), 0);

  DbfPtr bad(veskAllocDbf());
  bad->Fields = fields();
  veskOpenDbfWrite(bad.get(), (dir / "no/such/dir.dbf").c_str(), "UTF-8", "UTF-8");
  EXPECT_EQ(bad->Valid, 0);
  EXPECT_EQ(lastError(bad.get()),
            "unable to open '" + (dir / "no/such/dir.dbf") + "' for writing: No such file or directory");
}

}  // namespace

namespace {

// One field of the round trip: its type and size, the value written (set) and what SQL reads
// back for it (an SQLite type with the value as a text, as printed by printf('%!.15g')/quote).
struct RoundTripField {
  const char *name;
  char type;
  unsigned char length, decimals;
  void (*set)(veskDbfField *);
  int sqlType;
  // Texts are compared in their quoted SQL form, so the empty one is '' and cannot be taken for
  // NULL.
  const char *read;
};

// The order here is the order of the fields in the file. roundTripFields adds them in this order
// and fillRoundTrip walks list and table side by side, so a new entry needs no change elsewhere.
const RoundTripField kRoundTrip[] = {
    {"whole", 'N', 10, 0, [](veskDbfField *f) { veskSetIntValue(f, -1234567); }, SQLITE_INTEGER, "-1234567"},
    {"zero", 'N', 6, 0, [](veskDbfField *f) { veskSetIntValue(f, 0); }, SQLITE_INTEGER, "0"},
    {"real", 'N', 12, 3, [](veskDbfField *f) { veskSetDoubleValue(f, -1234.5); }, SQLITE_FLOAT, "-1234.5"},
    {"float", 'F', 12, 4, [](veskDbfField *f) { veskSetDoubleValue(f, 0.0); }, SQLITE_FLOAT, "0.0"},
    {"flag", 'L', 1, 0, [](veskDbfField *f) { veskSetIntValue(f, 1); }, SQLITE_INTEGER, "1"},
    {"nay", 'L', 1, 0, [](veskDbfField *f) { veskSetIntValue(f, 0); }, SQLITE_INTEGER, "0"},
    {"day", 'D', 8, 0, [](veskDbfField *f) { veskSetStrValue(f, "20240229"); }, SQLITE_FLOAT, "2460369.5"},
    {"text", 'C', 8, 0, [](veskDbfField *f) { veskSetStrValue(f, "abc"); }, SQLITE_TEXT, "'abc'"},
    {"empty", 'C', 4, 0, [](veskDbfField *f) { veskSetStrValue(f, ""); }, SQLITE_TEXT, "''"},
};

veskDbfList *roundTripFields() {
  veskDbfList *list = veskAllocDbfList();
  // Each field starts where the one before ends: 0, 10, 16, 28, 40, 41, 42, 50, 58, for 62 bytes
  // in all.
  int offset = 0;
  for (const auto &f : kRoundTrip) {
    veskAddDbfField(list, f.name, static_cast<unsigned char>(f.type), offset, f.length, f.decimals);
    offset += f.length;
  }
  return list;
}

// Row 0 holds every value, row 1 a NULL in every field, row 2 fields never given a value.
void fillRoundTrip(veskDbfList *list, int row) {
  const RoundTripField *spec = kRoundTrip;
  for (veskDbfField *f = list->First; f != nullptr; f = f->Next, spec++) {
    // The old value is freed and its pointer cleared first. Row 2 sets nothing afterwards, and
    // would otherwise hand the writer a pointer to freed memory.
    veskFreeValue(f->Value);
    f->Value = nullptr;
    if (row == 0) spec->set(f);
    if (row == 1) veskSetNullValue(f);
  }
}

}  // namespace

// Every field type with a value and with a NULL, written by both writers and read back
// through VirtualDbf and VirtualShape: a NULL stays NULL, a value stays that value.
TEST(DbfWriter, NullsAndValuesRoundTripThroughTheTables) {
  TempDir dir;
  const std::string table = dir / "t.dbf", shape = dir / "s";
  {
    // The writers live in a block of their own, so that both are released before SQL opens the
    // files.
    DbfPtr dbf(veskAllocDbf());
    dbf->Fields = roundTripFields();
    veskOpenDbfWrite(dbf.get(), table.c_str(), "UTF-8", "UTF-8");
    ASSERT_EQ(dbf->Valid, 1) << lastError(dbf.get());
    ShpPtr shp(veskAllocShapefile());
    veskOpenShpWrite(shp.get(), shape.c_str(), VESK_POINT, roundTripFields(), "UTF-8", "UTF-8");
    ASSERT_EQ(shp->Valid, 1);
    for (int row = 0; row < 3; row++) {
      fillRoundTrip(dbf->Fields, row);
      ASSERT_EQ(veskWriteDbfEntity(dbf.get(), dbf->Fields), 1) << lastError(dbf.get());
      // The shapefile list also carries a geometry. The reset drops the one of the row before, so
      // that the new one can be attached without losing it.
      veskResetDbfEntity(shp->Fields);
      fillRoundTrip(shp->Fields, row);
      shp->Fields->Geometry = veskAllocGeomColl();
      veskAddPointToGeomColl(shp->Fields->Geometry, row, row);
      ASSERT_EQ(veskWriteShpEntity(shp.get(), shp->Fields), 1);
    }
    veskFlushDbfHeader(dbf.get());
    veskFlushShpHeaders(shp.get());
  }
  quorvex_test::QuorvexConnection c;
  // VirtualDbf is given the full file name, VirtualShape the base name without an extension.
  const std::string create[] = {"CREATE VIRTUAL TABLE d USING VirtualDbf('" + table + "', 'UTF-8')",
                                "CREATE VIRTUAL TABLE s USING VirtualShape('" + shape + "', 'UTF-8', 4326)"};
  for (const auto &sql : create)
    ASSERT_EQ(sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  for (const char *name : {"d", "s"}) {
    for (const auto &f : kRoundTrip) {
      // The '!' keeps a decimal point in whole reals, so 0.0 reads "0.0" rather than "0". Ordering
      // by rowid keeps the rows in the order in which they were written.
      const std::string sql = std::string("SELECT typeof(\"") + f.name + "\"), CASE WHEN typeof(\"" + f.name +
                              "\") = 'real' THEN printf('%!.15g', \"" + f.name + "\") ELSE quote(\"" + f.name +
                              "\") END FROM " + name + " ORDER BY rowid";
      sqlite3_stmt *st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(c.db);
      std::vector<std::string> got;
      // Neither column can be a null pointer here, even for a NULL field: typeof gives 'null' and
      // quote gives 'NULL'.
      while (sqlite3_step(st) == SQLITE_ROW)
        got.push_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + " " +
                      reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
      sqlite3_finalize(st);
      const char *kind = f.sqlType == SQLITE_INTEGER ? "integer" : f.sqlType == SQLITE_FLOAT ? "real" : "text";
      // Row 0 of "whole" must read "integer -1234567"; a NULL that was set and a value never given
      // must look the same.
      const std::vector<std::string> want = {std::string(kind) + " " + f.read, "null NULL", "null NULL"};
      EXPECT_EQ(got, want) << name << "." << f.name;
    }
  }
}
