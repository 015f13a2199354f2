// Stand-alone DBF tables: the object shared by the reader and the writer, and the reader.
//
// The table ends at the first record whose deletion flag is the end-of-file byte 0x1A (what
// follows it is no record), or where the file holds no whole record more. Within those bounds
// every record is read whatever the header's count says (writers that never rewrote their
// header leave 0 there); a header that disagrees is reported through the message handler with
// both counts. The record count kept in DbfRecordCount shrinks when a read meets the marker.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "quorvex/formats/formats_internal.hpp"
#include "quorvex/runtime/exception_text.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/message_log_internal.h"

using namespace quorvex::formats;

namespace {
// The byte the writers put after the last record.
constexpr unsigned char kDbfEndOfFile = 0x1A;
}  // namespace

extern "C" {

veskDbf *veskAllocDbf(void) {
  veskDbf *dbf = static_cast<veskDbf *>(std::calloc(1, sizeof(veskDbf)));
  if (dbf != nullptr) dbf->ByteOrder = 1;
  return dbf;
}

void veskFreeDbf(veskDbf *dbf) {
  if (dbf == nullptr) return;
  std::free(dbf->Path);
  closeFile(&dbf->File);
  veskFreeDbfList(dbf->Fields);
  std::free(dbf->RecordBuffer);
  closeConverter(&dbf->Converter);
  std::free(dbf->LastError);
  std::free(dbf);
}

void veskOpenDbfRead(veskDbf *dbf, const char *path, const char *charset_from, const char *charset_to) {
  try {
    quorvex::faultPoint("veskOpenDbfRead");
    if (!openConverter(&dbf->Converter, &dbf->LastError, charset_from, charset_to)) return;
    if (dbf->File != nullptr) {
      setError(&dbf->LastError, "attempting to reopen an already opened DBF\n");
      return;
    }
    if (path == nullptr) {
      setError(&dbf->LastError, "a NULL path was passed\n");
      return;
    }
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
      setErrorF(&dbf->LastError, "unable to open '%s' for reading: %s", path, std::strerror(errno));
      return;
    }
    lockFree(f);
    veskDbfList *list = nullptr;
    int hlen = 0, rlen = 0;
    unsigned char version = 0;
    unsigned records = 0;
    const DbfHeaderResult r = readDbfHeader(f, dbf->Converter, &list, &hlen, &rlen, &version, &records);
    unsigned char *rbuf = nullptr;
    char *copy = nullptr;
    if (r == DbfHeaderResult::Ok) {
      rbuf = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(rlen)));
      copy = quorvex::copyText(path);
    }
    if (r != DbfHeaderResult::Ok || rbuf == nullptr || copy == nullptr) {
      switch (r) {
        case DbfHeaderResult::BadVersion: dbfVersionMessage(&dbf->LastError, path, version); break;
        case DbfHeaderResult::BadName:
          setErrorF(&dbf->LastError, "'%s' field name: invalid character sequence", path);
          break;
        case DbfHeaderResult::Unsupported:
          setErrorF(&dbf->LastError, "'%s' contains unsupported data types", path);
          break;
        case DbfHeaderResult::Corrupt: setErrorF(&dbf->LastError, kCorrupt, path); break;
        default: setError(&dbf->LastError, kNoMemory); break;
      }
      std::free(rbuf);
      std::free(copy);
      veskFreeDbfList(list);
      std::fclose(f);
      return;
    }
    std::free(dbf->Path);
    dbf->Path = copy;
    dbf->File = f;
    veskFreeDbfList(dbf->Fields);
    dbf->Fields = list;
    std::free(dbf->RecordBuffer);
    dbf->RecordBuffer = rbuf;
    dbf->DbfHeaderLength = hlen;
    dbf->DbfRecordLength = rlen;
    // Every whole record the file holds is read, whatever the header announces: writers that
    // never rewrote their header leave 0 there. A difference is reported, not an error.
    const long long size = fileSize(f);
    long long whole = size > hlen ? (size - hlen) / rlen : 0;
    // Past the header's count a record follows only where no end marker came first (looked
    // for from the last record the header counts, which catches the marker of a header that
    // counts too many); further in, reads find the marker as they go.
    const long long counted = static_cast<long long>(records) < whole ? static_cast<long long>(records) : whole;
    for (long long n = counted > 0 ? counted - 1 : 0; n < whole; n++) {
      unsigned char flag = 0;
      if (!seekTo(f, hlen + n * rlen) || !readExact(f, &flag, 1)) break;
      if (flag == kDbfEndOfFile) {
        whole = n;
        break;
      }
    }
    if (whole != static_cast<long long>(records))
      quorvex::logMessage("'%s': its header announces %u records, the file holds %lld whole records\n", path, records,
                          whole);
    dbf->DbfRecordCount = whole > INT_MAX ? INT_MAX : static_cast<int>(whole);
    dbf->Valid = 1;
    dbf->ByteOrder = veskEndianArch();
    setError(&dbf->LastError, nullptr);
  } catch (...) {
    setError(&dbf->LastError, quorvex::handledExceptionText(kNoMemory));
  }
}

int veskReadDbfEntity(veskDbf *dbf, int current_row, int *deleted) {
  if (dbf == nullptr || !dbf->Valid || dbf->File == nullptr || dbf->RecordBuffer == nullptr) return 0;
  if (current_row < 0 || current_row >= dbf->DbfRecordCount) {
    setError(&dbf->LastError, nullptr);
    return 0;
  }
  const long long at = static_cast<long long>(dbf->DbfHeaderLength) +
                       static_cast<long long>(current_row) * dbf->DbfRecordLength;
  if (!standAt(dbf->File, at) ||
      !readExact(dbf->File, dbf->RecordBuffer, static_cast<std::size_t>(dbf->DbfRecordLength))) {
    std::clearerr(dbf->File);
    const long long size = fileSize(dbf->File);
    long long whole = size > dbf->DbfHeaderLength ? (size - dbf->DbfHeaderLength) / dbf->DbfRecordLength : 0;
    if (whole > current_row) whole = current_row;
    setErrorF(&dbf->LastError, "'%s' is cut short: its header announces %d records, the file holds %lld", dbf->Path,
              dbf->DbfRecordCount, whole);
    return 0;
  }
  if (dbf->RecordBuffer[0] == kDbfEndOfFile) {
    dbf->DbfRecordCount = current_row;
    setError(&dbf->LastError, nullptr);
    return 0;
  }
  veskResetDbfEntity(dbf->Fields);
  dbf->Fields->RowId = current_row;
  if (dbf->RecordBuffer[0] == '*') {
    if (deleted != nullptr) *deleted = 1;
    setError(&dbf->LastError, nullptr);
    return 1;
  }
  for (veskDbfField *f = dbf->Fields->First; f != nullptr; f = f->Next) {
    if (!quorvex::parse_dbf_field(dbf->RecordBuffer, dbf->Converter, f)) {
      setError(&dbf->LastError, "Invalid character sequence");
      return 0;
    }
  }
  if (deleted != nullptr) *deleted = 0;
  setError(&dbf->LastError, nullptr);
  return 1;
}

}  // extern "C"
