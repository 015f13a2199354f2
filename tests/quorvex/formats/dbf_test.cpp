// Stand-alone DBF reader and writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.hpp"

using namespace formats_test;

namespace {

DbfPtr openRead(const std::string &path, const char *from = "CP1252") {
  DbfPtr dbf(veskAllocDbf());
  veskOpenDbfRead(dbf.get(), path.c_str(), from, "UTF-8");
  return dbf;
}

std::string lastError(const veskDbf *d) { return d->LastError ? d->LastError : ""; }

TEST(DbfReader, DeletedRecordsCutTablesAndHeaderCounts) {
  TempDir dir;
  const Bytes memo = readFile(fixture("memo.dbf"));
  ASSERT_EQ(get32le(memo, 4), 3);
  const std::size_t recordLength = memo[10] | (memo[11] << 8);
  // A deleted record with bytes the converter rejects still reads as deleted; the last record
  // cut short (and no end marker): the two whole records of the three the header announces.
  Bytes b = memo;
  const std::size_t rec1 = 32 + 96 + 1 + 18;
  b[rec1 + 1] = 0x81;  // undefined in CP1252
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
  EXPECT_EQ(dbf->Fields->First->Value, nullptr);
  EXPECT_EQ(veskReadDbfEntity(dbf.get(), 2, &deleted), 0);
  EXPECT_EQ(dbf->LastError, nullptr) << lastError(dbf.get());
  // Reading again from the start after the end.
  ASSERT_EQ(veskReadDbfEntity(dbf.get(), 0, &deleted), 1);
  EXPECT_EQ(dbf->LastError, nullptr);

  veskOpenDbfRead(dbf.get(), path.c_str(), "CP1252", "UTF-8");
  EXPECT_EQ(lastError(dbf.get()), "attempting to reopen an already opened DBF\n");
  EXPECT_NE(dbf->File, nullptr);
  EXPECT_EQ(veskReadDbfEntity(dbf.get(), 0, &deleted), 1);

  // Every whole record the file holds is read, whatever count the header gives.
  for (unsigned count : {0u, 1u, 2u, 9u, 0xFFFFFFFFu}) {
    Bytes c = memo;
    put32le(c, 4, static_cast<int>(count));
    for (int extra = 0; extra < 4; extra++) c.insert(c.end() - 1, memo.end() - 1 - recordLength, memo.end() - 1);
    writeFile(path, c);
    DbfPtr d = openRead(path);
    ASSERT_EQ(d->Valid, 1) << lastError(d.get());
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
    Bytes b = readFile(fixture("memo.dbf"));
    b[0] = v.version;
    writeFile(path, b);
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%02x", v.version);
    EXPECT_EQ(lastError(openRead(path).get()), "'" + path + "'\ninvalid magic number " + hex + " [" + v.family + "]");
  }
  const Bytes memo = readFile(fixture("memo.dbf"));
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
  b[32 + 11] = 'X';
  writeFile(path, b);
  EXPECT_EQ(lastError(openRead(path).get()), "'" + path + "' contains unsupported data types");
  b = readFile(fixture("memo.dbf"));
  b[32] = 0xC3;  // a lone lead byte is no UTF-8
  writeFile(path, b);
  EXPECT_EQ(lastError(openRead(path, "UTF-8").get()), "'" + path + "' field name: invalid character sequence");
  EXPECT_EQ(lastError(openRead(dir / "none.dbf").get()),
            "unable to open '" + (dir / "none.dbf") + "' for reading: No such file or directory");
}

TEST(DbfWriter, LongTextsAndTheSameBytesAsTheShapefileWriter) {
  TempDir dir;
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
    veskSetStrValue(dbf->Fields->First, t.c_str());
    veskSetStrValue(shp->Fields->First, t.c_str());
    EXPECT_EQ(veskWriteDbfEntity(dbf.get(), dbf->Fields), 1) << lastError(dbf.get());
    EXPECT_EQ(veskWriteShpEntity(shp.get(), shp->Fields), 1);
  }
  const std::string invalid = "ab\xc3(";
  veskSetStrValue(dbf->Fields->First, invalid.c_str());
  EXPECT_EQ(veskWriteDbfEntity(dbf.get(), dbf->Fields), 0);
  EXPECT_EQ(lastError(dbf.get()), "Invalid character sequence");
  veskFlushDbfHeader(dbf.get());
  veskFlushShpHeaders(shp.get());
  dbf.reset();
  shp.reset();
  const Bytes a = readFile(path), b = readFile(dir / "shape.dbf");
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 32u + 64 + 1 + 4 * 261 + 1);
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
