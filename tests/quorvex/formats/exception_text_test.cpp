// What an exception inside a file reader or writer becomes: this program defines the fault
// point of the library (quorvex::testFault), which throws at the C entry chosen. The call
// fails and its LastError is the exception's own text, "unknown error" for one that is no
// std::exception, and "Insufficient Memory !!!" only for std::bad_alloc; the same call
// without the throw succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "quorvex/runtime/registry.h"
#include "test_support.hpp"
#include "tests/thrown_faults.h"

using namespace formats_test;

namespace {

using thrown_faults::Throw;

const char *const kOutOfRange = "vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)";

std::string armed;  // the C entry that throws, "" for none
Throw kind = Throw::Runtime;

}  // namespace

void quorvex::testFault(const char *where) {
  if (armed.empty() || armed != where) return;
  armed.clear();
  thrown_faults::raise(kind, kOutOfRange, "the reader lost its place");
}

namespace {

std::string textOf(const char *lastError) { return lastError != nullptr ? lastError : "<none>"; }

veskDbfList *twoFields() {
  veskDbfList *l = veskAllocDbfList();
  veskAddDbfField(l, "text", 'C', 0, 20, 0);
  veskAddDbfField(l, "n", 'N', 20, 6, 0);
  return l;
}

// A call of one C entry in a fresh folder: whether it succeeded, and the LastError it left.
struct Outcome {
  bool ok;
  std::string error;
};

Outcome openShpRead(const TempDir &) {
  const ShpPtr shp(veskAllocShapefile());
  veskOpenShpRead(shp.get(), fixture("points").c_str(), "CP1252", "UTF-8");
  return {shp->Valid == 1, textOf(shp->LastError)};
}

Outcome readShpEntity(const TempDir &) {
  const ShpPtr shp(veskAllocShapefile());
  veskOpenShpRead(shp.get(), fixture("points").c_str(), "CP1252", "UTF-8");
  if (shp->Valid != 1) return {false, "the open failed: " + textOf(shp->LastError)};
  const int read = veskReadShpEntity(shp.get(), 0, 4326);
  return {read == 1, textOf(shp->LastError)};
}

Outcome openDbfRead(const TempDir &) {
  const DbfPtr dbf(veskAllocDbf());
  veskOpenDbfRead(dbf.get(), fixture("points.dbf").c_str(), "CP1252", "UTF-8");
  return {dbf->Valid == 1, textOf(dbf->LastError)};
}

// A shapefile open for writing; its list is the caller's until an open succeeds.
ShpPtr shapefileForWriting(const TempDir &dir) {
  ShpPtr shp(veskAllocShapefile());
  ListPtr fields(twoFields());
  veskOpenShpWrite(shp.get(), (dir / "shape").c_str(), VESK_POINT, fields.get(), "UTF-8", "UTF-8");
  if (shp->Valid == 1) (void)fields.release();
  return shp;
}

Outcome openShpWrite(const TempDir &dir) {
  const ShpPtr shp = shapefileForWriting(dir);
  return {shp->Valid == 1, textOf(shp->LastError)};
}

Outcome writeShpEntity(const TempDir &dir) {
  const ShpPtr shp = shapefileForWriting(dir);
  if (shp->Valid != 1) return {false, "the open failed: " + textOf(shp->LastError)};
  veskSetStrValue(shp->Fields->First, "alpha");
  veskSetIntValue(shp->Fields->Last, 42);
  const int written = veskWriteShpEntity(shp.get(), shp->Fields);
  return {written == 1, textOf(shp->LastError)};
}

DbfPtr dbfForWriting(const TempDir &dir) {
  DbfPtr dbf(veskAllocDbf());
  dbf->Fields = twoFields();
  veskOpenDbfWrite(dbf.get(), (dir / "table.dbf").c_str(), "UTF-8", "UTF-8");
  return dbf;
}

Outcome openDbfWrite(const TempDir &dir) {
  const DbfPtr dbf = dbfForWriting(dir);
  return {dbf->Valid == 1, textOf(dbf->LastError)};
}

Outcome writeDbfEntity(const TempDir &dir) {
  const DbfPtr dbf = dbfForWriting(dir);
  if (dbf->Valid != 1) return {false, "the open failed: " + textOf(dbf->LastError)};
  veskSetStrValue(dbf->Fields->First, "alpha");
  veskSetIntValue(dbf->Fields->Last, 42);
  const int written = veskWriteDbfEntity(dbf.get(), dbf->Fields);
  return {written == 1, textOf(dbf->LastError)};
}

const struct {
  const char *entry;
  Outcome (*call)(const TempDir &);
} kEntries[] = {
    {"veskOpenShpRead", openShpRead},       {"veskReadShpEntity", readShpEntity},   {"veskOpenDbfRead", openDbfRead},
    {"veskOpenShpWrite", openShpWrite},     {"veskWriteShpEntity", writeShpEntity}, {"veskOpenDbfWrite", openDbfWrite},
    {"veskWriteDbfEntity", writeDbfEntity},
};

const struct {
  Throw kind;
  const char *text;
} kKinds[] = {
    {Throw::OutOfRange, kOutOfRange},
    {Throw::Runtime, "the reader lost its place"},
    {Throw::NotStd, "unknown error"},
    {Throw::BadAlloc, "Insufficient Memory !!!"},
};

TEST(FormatsThrow, EveryEntryFailsWithTheExceptionsText) {
  for (const auto &e : kEntries) {
    SCOPED_TRACE(e.entry);
    {
      const TempDir dir;
      const Outcome clean = e.call(dir);
      EXPECT_TRUE(clean.ok) << clean.error;
      EXPECT_EQ(clean.error, "<none>");
    }
    for (const auto &k : kKinds) {
      const TempDir dir;
      armed = e.entry;
      kind = k.kind;
      const Outcome failed = e.call(dir);
      EXPECT_TRUE(armed.empty()) << "never reached";
      armed.clear();
      EXPECT_FALSE(failed.ok);
      EXPECT_EQ(failed.error, k.text);
    }
  }
}

}  // namespace
