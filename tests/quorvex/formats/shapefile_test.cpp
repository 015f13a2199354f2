// Shapefile reader and writer: open failures, damaged records, and the writer's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "test_support.hpp"

using namespace formats_test;

namespace {

// Returns the object even when the open failed, so that callers can inspect Valid, LastError and
// the file handles.
ShpPtr openRead(const std::string &base, const char *from = "UTF-8", const char *to = "UTF-8") {
  ShpPtr shp(veskAllocShapefile());
  veskOpenShpRead(shp.get(), base.c_str(), from, to);
  return shp;
}

// Maps "no error recorded" to an empty string, so that tests can compare without a null check.
std::string lastError(const veskShapefile *s) { return s->LastError ? s->LastError : ""; }

TEST(ShapefileReader, OpenFailuresNameTheirCause) {
  TempDir dir;
  // The damage below is done to a copy in the temporary directory, so the shared fixture stays
  // intact. The base is a path without extension.
  const std::string base = copyShapefile(dir, "lines");
  {
    ShpPtr shp = openRead(base, nullptr);
    EXPECT_EQ(shp->Valid, 0);
    EXPECT_EQ(lastError(shp.get()), "a NULL charset-name was passed\n");
  }
  {
    ShpPtr shp = openRead(base, "NO-SUCH-CHARSET");
    EXPECT_EQ(lastError(shp.get()), "conversion from 'NO-SUCH-CHARSET' to 'UTF-8' not available\n");
    // A charset failure must not leave a file open behind it.
    EXPECT_EQ(shp->IndexFile, nullptr);
  }
  {
    // Built by hand because openRead takes a std::string, which cannot be made from a null
    // pointer.
    ShpPtr shp(veskAllocShapefile());
    veskOpenShpRead(shp.get(), nullptr, "UTF-8", "UTF-8");
    EXPECT_EQ(shp->Valid, 0);
    EXPECT_NE(shp->LastError, nullptr);
  }
  std::filesystem::remove(base + ".dbf");
  {
    ShpPtr shp = openRead(base);
    EXPECT_EQ(shp->Valid, 0);
    EXPECT_EQ(lastError(shp.get()), "unable to open '" + base + ".dbf' for reading: No such file or directory");
    // One missing member fails the whole open, and no handle to the other two files may remain in
    // the object.
    EXPECT_EQ(shp->IndexFile, nullptr);
    EXPECT_EQ(shp->GeometryFile, nullptr);
  }
  copyShapefile(dir, "lines");
  Bytes shp_bytes = readFile(base + ".shp");
  // Byte 32 of the header holds the shape type, little-endian. The rest of the header stays valid,
  // so the error can name the type.
  put32le(shp_bytes, 32, 31);
  writeFile(base + ".shp", shp_bytes);
  EXPECT_EQ(lastError(openRead(base).get()), "'" + base + "' shape=31 is not supported");
  // The type goes back to 3 first, leaving the file code, 9995 instead of 9994, as the only
  // damage.
  put32le(shp_bytes, 32, 3);
  put32be(shp_bytes, 0, 9995);
  writeFile(base + ".shp", shp_bytes);
  EXPECT_EQ(lastError(openRead(base).get()), "'" + base + "' is corrupted / has invalid format");

  copyShapefile(dir, "lines");
  Bytes dbf = readFile(base + ".dbf");
  dbf[0] = 0xF5;
  writeFile(base + ".dbf", dbf);
  EXPECT_EQ(lastError(openRead(base).get()),
            "'" + base + "'\ninvalid magic number f5 [FoxPro 2.x (or earlier) format]");
  // 0x83 is accepted as well as the 0x03 used below, so the version check is not a test for a
  // single value.
  dbf[0] = 0x83;
  writeFile(base + ".dbf", dbf);
  EXPECT_EQ(openRead(base)->Valid, 1);
  // A record length too short for the fields would make the field reads run past the record.
  dbf[0] = 0x03;
  // Bytes 10 and 11 are the low and high byte of the record length. A length of 2 leaves one byte
  // for all fields after the deletion flag.
  dbf[10] = 2;
  dbf[11] = 0;
  writeFile(base + ".dbf", dbf);
  EXPECT_EQ(lastError(openRead(base).get()), "'" + base + "' is corrupted / has invalid format");
}

TEST(ShapefileReader, ReopenIsRefusedAndKeepsTheFiles) {
  ShpPtr shp = openRead(fixture("lines"));
  ASSERT_EQ(shp->Valid, 1);
  // The same handle after the refused open, and a read that still works, show that the first
  // shapefile was neither closed nor replaced.
  std::FILE *before = shp->GeometryFile;
  veskOpenShpRead(shp.get(), fixture("points").c_str(), "UTF-8", "UTF-8");
  EXPECT_EQ(lastError(shp.get()), "attempting to reopen an already opened Shapefile\n");
  EXPECT_EQ(shp->GeometryFile, before);
  EXPECT_EQ(veskReadShpEntity(shp.get(), 0, 0), 1);
}

TEST(ShapefileReader, EndOfTableAndNullShapes) {
  ShpPtr shp = openRead(fixture("lines"));
  ASSERT_EQ(shp->Valid, 1);
  // A Null shape is a successful read: the attributes are filled in and only Geometry is null.
  ASSERT_EQ(veskReadShpEntity(shp.get(), 2, 0), 1);
  EXPECT_EQ(shp->Fields->Geometry, nullptr);
  EXPECT_EQ(shp->Fields->First->Value->Integer, 3);
  // Past the last row the result is 0 as for damage, but LastError stays null. That is how a
  // caller tells the end of the table from a failure.
  EXPECT_EQ(veskReadShpEntity(shp.get(), 3, 0), 0);
  EXPECT_EQ(shp->LastError, nullptr);
  EXPECT_EQ(veskReadShpEntity(shp.get(), -1, 0), 0);
  // Rows can be read in any order; this goes back from row 2 to row 1. The last argument becomes
  // the Srid of the geometry.
  ASSERT_EQ(veskReadShpEntity(shp.get(), 1, 32632), 1);
  const veskGeomColl *g = shp->Fields->Geometry;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Srid, 32632);
  EXPECT_EQ(g->DeclaredType, VESK_MULTILINESTRING);
  ASSERT_NE(g->FirstLinestring, nullptr);
  EXPECT_EQ(g->FirstLinestring->Points, 2);
  ASSERT_NE(g->FirstLinestring->Next, nullptr);
  EXPECT_EQ(g->FirstLinestring->Next->Points, 3);
}

TEST(ShapefileReader, AnalysisSettlesClassAndDimensions) {
  // The shapefile polyline type covers single and multiple lines alike, so the class has to come
  // from the records: "lines" has a record with two parts, while "polylinez" settles as a simple
  // linestring.
  struct Case {
    const char *base;
    int cls, dims;
  } cases[] = {
      {"lines", VESK_MULTILINESTRING, VESK_XY},  {"polygons", VESK_MULTIPOLYGON, VESK_XY},
      {"polylinez", VESK_LINESTRING, VESK_XYZM}, {"multipointm", VESK_MULTIPOINT, VESK_XYM},
      {"points", VESK_POINT, VESK_XY},
  };
  for (const auto &c : cases) {
    ShpPtr shp = openRead(fixture(c.base));
    ASSERT_EQ(shp->Valid, 1) << c.base;
    veskShpAnalyze(shp.get());
    EXPECT_EQ(shp->EffectiveClass, c.cls) << c.base;
    EXPECT_EQ(shp->EffectiveDims, c.dims) << c.base;
    EXPECT_EQ(shp->LastError, nullptr);
  }
}

// Each damage is applied to record 1 of a copy of the lines fixture; every one must give the
// corrupt text (or the end of the table), never a crash or an over-read.
TEST(ShapefileReader, DamagedRecordsAreRefused) {
  const Bytes shx = readFile(fixture("lines.shx"));
  // Index entries follow a 100-byte header and take 8 bytes each, so record 1 is at 108. Offsets
  // are stored in 16-bit words: an entry of 56 would mean byte 112.
  const int rec1 = get32be(shx, 108) * 2;  // record 1 header in the .shp
  // The offsets include the 8-byte record header. The shape type is at 8, the box at 12, the part
  // count at 44, the point count at 48 and the part starts from 52, so 56 is where the second part
  // starts. The record has 2 + 3 points, which makes 99 too high, and -3 lies before the first
  // part. A length of 19 words is 38 bytes, short of the 44 needed through both counts; 0x7FFFFFF0
  // words no longer fit 32 signed bits once doubled to bytes.
  struct Damage {
    const char *what;
    std::size_t at;  // offset from the record header
    int value;
    bool bigEndian;
  } damages[] = {
      {"content length beyond the file", 4, 0x7FFFFFF0, true},
      {"content length negative", 4, -5, true},
      {"content length too short for the counts", 4, 19, true},
      {"record type of another family", 8, 5, false},
      {"part count huge", 44, 0x40000000, false},
      {"point count huge", 48, 0x7FFFFFFF, false},
      {"part count negative", 44, -1, false},
      {"part index past the points", 56, 99, false},
      {"part index going back", 56, -3, false},
  };
  for (const auto &d : damages) {
    TempDir dir;
    const std::string base = copyShapefile(dir, "lines");
    Bytes shp = readFile(base + ".shp");
    // Both byte orders occur in one record: its header is big-endian, its content little-endian.
    if (d.bigEndian)
      put32be(shp, rec1 + d.at, d.value);
    else
      put32le(shp, rec1 + d.at, d.value);
    writeFile(base + ".shp", shp);
    ShpPtr s = openRead(base);
    ASSERT_EQ(s->Valid, 1) << d.what;
    // Record 0 must still read, since the damage is local to record 1. It also supplies the row
    // that is checked after the failure.
    ASSERT_EQ(veskReadShpEntity(s.get(), 0, 0), 1) << d.what;
    EXPECT_EQ(veskReadShpEntity(s.get(), 1, 0), 0) << d.what;
    EXPECT_EQ(lastError(s.get()), "'" + base + "' is corrupted / has invalid format") << d.what;
    // The list still holds the previous record.
    EXPECT_EQ(s->Fields->RowId, 0) << d.what;
    // Analysis of the damaged file only has to return; its outcome is not checked.
    veskShpAnalyze(s.get());
  }
  // An index entry pointing past the .shp and a .dbf cut short.
  TempDir dir;
  const std::string base = copyShapefile(dir, "lines");
  Bytes idx = readFile(base + ".shx");
  // 0x10000000 words are 512 MiB, far past the end of the small .shp. This makes row 1 fail, while
  // the shortened table makes row 2 fail.
  put32be(idx, 108, 0x10000000);
  writeFile(base + ".shx", idx);
  Bytes dbf = readFile(base + ".dbf");
  dbf.resize(dbf.size() - 4);
  writeFile(base + ".dbf", dbf);
  ShpPtr s = openRead(base);
  EXPECT_EQ(veskReadShpEntity(s.get(), 1, 0), 0);
  EXPECT_EQ(lastError(s.get()), "'" + base + "' is corrupted / has invalid format");
  EXPECT_EQ(veskReadShpEntity(s.get(), 2, 0), 0);
  // The text matters here: an empty one would make the cut table look like a normal end.
  EXPECT_FALSE(lastError(s.get()).empty());
}

TEST(ShapefileReader, InvalidTextReadsAsItsBytes) {
  ShpPtr shp = openRead(fixture("points"), "UTF-8");  // the file is CP1252: "caf\xe9" is no UTF-8
  ASSERT_EQ(shp->Valid, 1);
  ASSERT_EQ(veskReadShpEntity(shp.get(), 0, 0), 1) << lastError(shp.get());
  EXPECT_NE(shp->Fields->Geometry, nullptr);
  bool blob = false;
  // A text that cannot be converted arrives as a blob value, with the raw bytes in Text and their
  // number in Integer. The string is built from that length, not up to a NUL.
  for (const veskDbfField *f = shp->Fields->First; f != nullptr; f = f->Next)
    if (f->Value != nullptr && f->Value->Kind == VESK_BLOB_VALUE)
      blob = std::string(f->Value->Text, static_cast<std::size_t>(f->Value->Integer)).find('\xe9') != std::string::npos;
  EXPECT_TRUE(blob);
  // The unconvertible text does not stop the reader; the next row still reads.
  EXPECT_EQ(veskReadShpEntity(shp.get(), 1, 0), 1);
}

// ---- Writer ----

veskDbfList *twoFields() {
  veskDbfList *l = veskAllocDbfList();
  // The numbers are offset, length and decimals. Offsets leave out the deletion flag, so the two
  // fields fill 6 + 5 bytes of a 12-byte record.
  veskAddDbfField(l, "name", 'C', 0, 6, 0);
  veskAddDbfField(l, "n", 'N', 6, 5, 0);
  return l;
}

// The object takes the list over only when the open succeeds.
ShpPtr openWrite(const std::string &base, int cls) {
  ShpPtr shp(veskAllocShapefile());
  veskDbfList *fields = twoFields();
  veskOpenShpWrite(shp.get(), base.c_str(), cls, fields, "UTF-8", "UTF-8");
  // After a successful open the list is reachable as shp->Fields, so freeing it then would leave
  // the object with a dangling pointer.
  if (!shp->Valid) veskFreeDbfList(fields);
  return shp;
}

TEST(ShapefileWriter, EmptyFileHeaders) {
  TempDir dir;
  const std::string base = dir / "empty";
  {
    ShpPtr shp = openWrite(base, VESK_POLYGON);
    ASSERT_EQ(shp->Valid, 1) << lastError(shp.get());
    // The headers are made final here, and the block then ends the object before the files are
    // read back.
    veskFlushShpHeaders(shp.get());
  }
  for (const char *ext : {".shp", ".shx"}) {
    const Bytes b = readFile(base + ext);
    ASSERT_EQ(b.size(), 100u) << ext;
    EXPECT_EQ(get32be(b, 0), 9994);
    // The file length is in 16-bit words: 50 words are the 100 bytes of a header without records.
    // It is big-endian like the file code, whereas version and shape type are little-endian.
    EXPECT_EQ(get32be(b, 24), 50);
    EXPECT_EQ(get32le(b, 28), 1000);
    EXPECT_EQ(get32le(b, 32), 5);
    // The extent of an empty file is inverted, minimum at DBL_MAX and maximum at -DBL_MAX, so that
    // the first point replaces both.
    double minx, maxy;
    std::memcpy(&minx, &b[36], 8);
    std::memcpy(&maxy, &b[60], 8);
    EXPECT_EQ(minx, DBL_MAX);
    EXPECT_EQ(maxy, -DBL_MAX);
  }
  const Bytes d = readFile(base + ".dbf");
  // A 32-byte header, two 32-byte field descriptors, the 0D that ends them and the 1A that ends
  // the file. Records would start at 97, which is the header size stored in bytes 8 and 9.
  ASSERT_EQ(d.size(), 32u + 64 + 1 + 1);
  EXPECT_EQ(d[0], 0x03);
  EXPECT_EQ(get32le(d, 4), 0);
  EXPECT_EQ(d[8] | (d[9] << 8), 97);
  EXPECT_EQ(d[10] | (d[11] << 8), 12);
  EXPECT_EQ(d[96], 0x0D);
  EXPECT_EQ(d[97], 0x1A);
}

TEST(ShapefileWriter, NullShapesRejectionsAndRecordEncoding) {
  TempDir dir;
  const std::string base = dir / "poly";
  ShpPtr shp = openWrite(base, VESK_POLYGON);
  ASSERT_EQ(shp->Valid, 1);
  veskDbfList *e = shp->Fields;
  // Eleven characters for a six-byte field: the text is cut to "toolon", whereas a number that
  // does not fit is dropped whole.
  veskSetStrValue(e->First, "toolongtext");
  veskSetIntValue(e->Last, 1234567);  // seven digits in five bytes: the field stays NUL (NULL)
  ASSERT_EQ(veskWriteShpEntity(shp.get(), e), 1);
  EXPECT_EQ(shp->MinX, DBL_MAX);  // a Null shape does not widen the extent

  // A linestring in a polygon file is rejected, and nothing is written anywhere.
  e->Geometry = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(e->Geometry, 2);
  veskLineSetPoint(l, 0, 500, 500, 0, 0);
  veskLineSetPoint(l, 1, 600, 600, 0, 0);
  // Flushing before both size checks is essential: a partly written record could otherwise sit in
  // the stdio buffer and go unnoticed.
  std::fflush(shp->GeometryFile);
  const auto before = std::filesystem::file_size(base + ".shp");
  EXPECT_EQ(veskWriteShpEntity(shp.get(), e), 0);
  EXPECT_EQ(lastError(shp.get()), "a POLYGON is expected, but there is no POLYGON in geometry");
  std::fflush(shp->GeometryFile);
  EXPECT_EQ(std::filesystem::file_size(base + ".shp"), before);
  EXPECT_EQ(shp->MinX, DBL_MAX);  // nor does a rejected one

  // A counter-clockwise exterior is written (and left) clockwise.
  veskResetDbfEntity(e);
  e->Geometry = veskAllocGeomColl();
  veskPolygon *p = veskAddPolygonToGeomColl(e->Geometry, 4, 0);
  // The reversed ring runs (0,0), (0,1), (1,0), (0,0). With two values per vertex, Coords[2] and
  // Coords[3] hold the second one.
  const double ccw[4][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
  for (int i = 0; i < 4; i++) veskRingSetPoint(p->Exterior, i, ccw[i][0], ccw[i][1], 0, 0);
  ASSERT_EQ(veskWriteShpEntity(shp.get(), e), 1);
  EXPECT_EQ(e->Geometry->FirstPolygon->Exterior->Coords[2], 0.0);  // second vertex is now (0, 1)
  EXPECT_EQ(e->Geometry->FirstPolygon->Exterior->Coords[3], 1.0);
  veskFlushShpHeaders(shp.get());
  shp.reset();

  const Bytes s = readFile(base + ".shp");
  EXPECT_EQ(get32be(s, 100), 1);  // record number
  EXPECT_EQ(get32be(s, 104), 2);  // Null shape content
  EXPECT_EQ(get32le(s, 108), 0);
  EXPECT_EQ(get32be(s, 112), 2);  // the rejected entity took no number
  const Bytes x = readFile(base + ".shx");
  // Entries are offset and content length in words. The first record starts at word 50 and takes 8
  // header and 4 content bytes, so the next one starts at byte 112, word 56.
  EXPECT_EQ(get32be(x, 100), 50);
  EXPECT_EQ(get32be(x, 104), 2);
  EXPECT_EQ(get32be(x, 108), 56);
  const Bytes d = readFile(base + ".dbf");
  // The first record follows the header, two descriptors and the 0D. Its leading blank is the
  // deletion flag, so the text starts at rec + 1 and the number at rec + 7.
  const std::size_t rec = 32 + 64 + 1;
  EXPECT_EQ(std::string(d.begin() + rec, d.begin() + rec + 7), " toolon");
  for (int i = 0; i < 5; i++) EXPECT_EQ(d[rec + 7 + i], '\0') << i;
  // The rejected entity left no row in the table either, which keeps the .dbf in step with the
  // .shp and .shx.
  EXPECT_EQ(get32le(d, 4), 2);

  ShpPtr back = openRead(base);
  ASSERT_EQ(back->Valid, 1);
  ASSERT_EQ(veskReadShpEntity(back.get(), 1, 0), 1);
  ASSERT_NE(back->Fields->Geometry, nullptr);
  EXPECT_EQ(back->Fields->Geometry->FirstPolygon->Exterior->Points, 4);
}

TEST(ShapefileWriter, FieldNamesAndValueEncodings) {
  TempDir dir;
  const std::string path = dir / "t.dbf";
  veskDbf *dbf = veskAllocDbf();
  DbfPtr owner(dbf);
  dbf->Fields = veskAllocDbfList();
  // A dBASE name holds ten characters, and these three share their first ten. Each is cut to nine
  // and gets a digit, which keeps them distinct.
  veskAddDbfField(dbf->Fields, "population_2020", 'N', 0, 10, 2);
  veskAddDbfField(dbf->Fields, "population_2021", 'N', 10, 10, 0);
  veskAddDbfField(dbf->Fields, "population_2022", 'L', 20, 1, 0);
  veskAddDbfField(dbf->Fields, "\xc3\xa9t\xc3\xa9", 'D', 21, 8, 0);
  veskAddDbfField(dbf->Fields, "\xe2\x82\xac", 'C', 29, 3, 0);
  // ASCII as the target makes the last two field names unconvertible, and later the euro sign in
  // the text field.
  veskOpenDbfWrite(dbf, path.c_str(), "UTF-8", "ASCII");
  ASSERT_EQ(dbf->Valid, 1) << dbf->LastError;
  EXPECT_STREQ(dbf->Fields->First->Name, "populatio0");
  EXPECT_STREQ(dbf->Fields->First->Next->Name, "populatio1");
  EXPECT_STREQ(dbf->Fields->First->Next->Next->Name, "populatio2");
  struct Row {
    double real;
    long long logical;
    const char *date;
  } rows[] = {{3.14159, 5, "20240101"}, {-2.0, 0, "2024-01-01"}};
  for (const auto &r : rows) {
    veskDbfField *f = dbf->Fields->First;
    veskSetDoubleValue(f, r.real);
    veskSetNullValue(f->Next);
    veskSetIntValue(f->Next->Next, r.logical);
    veskSetStrValue(f->Next->Next->Next, r.date);
    ASSERT_EQ(veskWriteDbfEntity(dbf, dbf->Fields), 1);
  }
  // The row is refused as a whole because one text does not convert; the record count checked at
  // the end stays at 2.
  veskSetStrValue(dbf->Fields->Last, "\xe2\x82\xac");
  EXPECT_EQ(veskWriteDbfEntity(dbf, dbf->Fields), 0);
  EXPECT_STREQ(dbf->LastError, "Invalid character sequence");
  veskFlushDbfHeader(dbf);
  owner.reset();
  const Bytes d = readFile(path);
  // Names that do not convert become FLD#1, FLD#2 in order.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&d[32 + 3 * 32])), "FLD#1");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&d[32 + 4 * 32])), "FLD#2");
  // Five descriptors put the first record at 193. Its length is the flag plus 10 + 10 + 1 + 8 + 3
  // = 33, and a field with list offset 20 lies at r0 + 21.
  const std::size_t r0 = 32 + 5 * 32 + 1, rlen = 33;
  // Numbers right-aligned in blanks; a NULL number is all NUL bytes.
  EXPECT_EQ(std::string(d.begin() + r0 + 1, d.begin() + r0 + 11), "      3.14");
  EXPECT_EQ(std::string(d.begin() + r0 + 11, d.begin() + r0 + 21), std::string(10, '\0'));
  EXPECT_EQ(d[r0 + 21], 'Y');
  EXPECT_EQ(std::string(d.begin() + r0 + 22, d.begin() + r0 + 30), "20240101");
  EXPECT_EQ(std::string(d.begin() + r0 + 30, d.begin() + r0 + 33), std::string(3, '\0'));  // a text never set
  EXPECT_EQ(d[r0 + rlen + 21], 'N');
  // A text that is no date leaves eight "0" in the date field.
  EXPECT_EQ(std::string(d.begin() + r0 + rlen + 22, d.begin() + r0 + rlen + 30), std::string(8, '0'));
  EXPECT_EQ(std::string(d.begin() + r0 + rlen + 1, d.begin() + r0 + rlen + 11), "     -2.00");
  EXPECT_EQ(get32le(d, 4), 2);
}

TEST(ShapefileWriter, FailuresLeaveNoCompleteLookingFiles) {
  TempDir dir;
  {
    ShpPtr shp = openWrite(dir / "missing/sub/base", VESK_POINT);
    EXPECT_EQ(shp->Valid, 0);
    EXPECT_EQ(lastError(shp.get()),
              "unable to open '" + (dir / "missing/sub/base") + ".shx' for writing: No such file or directory");
  }
  {
    // The directory exists, so the refusal comes from the class 7 alone, and it must come before a
    // .shp is created.
    ShpPtr shp = openWrite(dir / "x", 7);
    EXPECT_EQ(shp->Valid, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.shp"));
  }
  // A full disk: the .shp goes to /dev/full. The records fail at the latest when the
  // buffers are flushed, and the headers are then never made final.
  const std::string base = dir / "full";
  // /dev/full can be opened but fails each write for lack of space. The link puts it under the
  // name the writer will open.
  if (symlink("/dev/full", (base + ".shp").c_str()) != 0) GTEST_SKIP() << "no /dev/full";
  ShpPtr shp = openWrite(base, VESK_POINT);
  ASSERT_EQ(shp->Valid, 1);
  int written = 0;
  // A point record takes 28 bytes, so 2000 of them are 56,000. A smaller stdio buffer spills
  // inside the loop, which then stops because Valid drops to 0.
  for (int i = 0; i < 2000 && shp->Valid; i++) {
    shp->Fields->Geometry = veskAllocGeomColl();
    veskAddPointToGeomColl(shp->Fields->Geometry, i, i);
    written += veskWriteShpEntity(shp.get(), shp->Fields);
    veskResetDbfEntity(shp->Fields);
  }
  // Forces out whatever is still buffered, so the failure is known by now even if no write in the
  // loop met it.
  veskFlushShpHeaders(shp.get());
  EXPECT_EQ(shp->Valid, 0);
  EXPECT_NE(lastError(shp.get()).find("unable to write '" + base + ".shp'"), std::string::npos) << lastError(shp.get());
  // The failure is lasting: an object that has become invalid takes no more records.
  EXPECT_EQ(veskWriteShpEntity(shp.get(), shp->Fields), 0);
  shp.reset();
  const Bytes shx = readFile(base + ".shx");
  ASSERT_GE(shx.size(), 100u);
  EXPECT_EQ(get32be(shx, 0), 0);  // placeholder header: no reader takes it for a shapefile
  // The .dbf is an ordinary file here, yet it too keeps a placeholder: its version byte is 0
  // instead of 0x03.
  EXPECT_EQ(readFile(base + ".dbf")[0], 0);
  (void)written;
}

}  // namespace
