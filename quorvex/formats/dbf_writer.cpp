// Stand-alone DBF writer: the .dbf half of the shapefile writer on a veskDbf object. A
// failed write clears Valid, so the placeholder header (version 0) is never made final.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvex/formats/formats_internal.hpp"
#include "quorvex/runtime/exception_text.h"
#include "quorvex/runtime/registry.h"

using namespace quorvex::formats;

namespace {

// Texts are cut to this many bytes before they are converted.
constexpr int kTextLimit = 512;

// Callers set errno to 0 before the file operations, so a value found here belongs to the failed
// write; EIO stands in where none was set. With Valid cleared, veskWriteDbfEntity and
// veskFlushDbfHeader refuse the object.
void writeFailed(veskDbf *dbf) {
  const int err = errno;
  setErrorF(&dbf->LastError, "unable to write '%s': %s", dbf->Path ? dbf->Path : "", std::strerror(err ? err : EIO));
  dbf->Valid = 0;
}

}  // namespace

extern "C" {

void veskOpenDbfWrite(veskDbf *dbf, const char *path, const char *charset_from, const char *charset_to) {
  try {
    quorvex::faultPoint("veskOpenDbfWrite");
    if (!openConverter(&dbf->Converter, &dbf->LastError, charset_from, charset_to)) return;
    if (dbf->File != nullptr) {
      setError(&dbf->LastError, "attempting to reopen an already opened DBF file\n");
      return;
    }
    if (dbf->Fields == nullptr || path == nullptr) {
      setError(&dbf->LastError, "a field list and a path are required\n");
      return;
    }
    int fields = 0;
    for (veskDbfField *f = dbf->Fields->First; f != nullptr; f = f->Next) fields++;
    const int rlen = dbfRecordLength(dbf->Fields);
    // The header takes 32 bytes, 32 per field and one terminator: 1022 fields give 32737 and pass,
    // 1023 give 32769 and are refused. The LL keeps the product from overflowing an int.
    if (32 + 32LL * fields + 1 > 32767 || rlen > 32767) {
      setError(&dbf->LastError, "too many fields for a DBF header\n");
      return;
    }
    // Both allocations come before fopen, which empties an existing file, so running out of memory
    // leaves that file untouched.
    unsigned char *rbuf = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(rlen)));
    char *copy = quorvex::copyText(path);
    if (rbuf == nullptr || copy == nullptr) {
      std::free(rbuf);
      std::free(copy);
      setError(&dbf->LastError, kNoMemory);
      return;
    }
    std::FILE *f = std::fopen(path, "wb");
    if (f == nullptr) {
      setErrorF(&dbf->LastError, "unable to open '%s' for writing: %s", path, std::strerror(errno));
      std::free(rbuf);
      std::free(copy);
      return;
    }
    unsigned char header[32] = {};
    header[29] = static_cast<unsigned char>(dbfLanguageDriver(charset_to));
    errno = 0;
    if (!writeAll(f, header, 32) || !writeDbfDescriptors(f, dbf->Fields, dbf->Converter)) {
      // The text is built before fclose and remove, which may change errno.
      setErrorF(&dbf->LastError, "unable to write '%s': %s", path, std::strerror(errno ? errno : EIO));
      std::fclose(f);
      std::remove(path);
      std::free(rbuf);
      std::free(copy);
      return;
    }
    // The code page of the texts beside the file: "x.dbf" gets "x.cpg", any other name ".cpg" added.
    std::string cpg(path);
    // For "roads.DBF" dot is 5, the | 0x20 folds the capitals and "roads" remains; "roads.dat"
    // stays whole and becomes "roads.dat.cpg".
    const std::size_t dot = cpg.size() >= 4 ? cpg.size() - 4 : std::string::npos;
    if (dot != std::string::npos && cpg[dot] == '.' && (cpg[dot + 1] | 0x20) == 'd' && (cpg[dot + 2] | 0x20) == 'b' &&
        (cpg[dot + 3] | 0x20) == 'f')
      cpg.resize(dot);
    cpg += ".cpg";
    if (!writeCodePageFile(cpg, charset_to, &dbf->LastError)) {
      // Without its code page the header-only table would read as something else: gone too.
      std::fclose(f);
      std::remove(path);
      std::free(rbuf);
      std::free(copy);
      return;
    }
    // The path is kept only for the texts of later write failures.
    std::free(dbf->Path);
    // The object takes ownership of the path copy, file and buffer only here, so a failed open
    // leaves the earlier ones in place.
    dbf->Path = copy;
    dbf->File = f;
    std::free(dbf->RecordBuffer);
    dbf->RecordBuffer = rbuf;
    dbf->DbfRecordLength = rlen;
    // This is the header length alone, 129 for three fields; it does not grow with the records.
    dbf->DbfSize = 32 + 32 * fields + 1;
    dbf->DbfRecordCount = 0;
    dbf->Valid = 1;
    setError(&dbf->LastError, nullptr);
  } catch (...) {
    setError(&dbf->LastError, quorvex::handledExceptionText(kNoMemory));
  }
}

// A record that can't be encoded or would pass the size limit returns 0 but leaves Valid set, so
// later records can still be written; a failed write ends the writing.
int veskWriteDbfEntity(veskDbf *dbf, veskDbfList *entity) {
  try {
    quorvex::faultPoint("veskWriteDbfEntity");
    if (dbf == nullptr || entity == nullptr || !dbf->Valid || dbf->File == nullptr || dbf->RecordBuffer == nullptr) {
      // An earlier reason, such as that of a failed write, is kept instead of this general one.
      if (dbf != nullptr && dbf->LastError == nullptr)
        setError(&dbf->LastError, "the DBF file is not open for writing");
      return 0;
    }
    if (!encodeDbfRecord(dbf->RecordBuffer, dbf->DbfRecordLength, entity, dbf->Converter, kTextLimit)) {
      setError(&dbf->LastError, "Invalid character sequence");
      return 0;
    }
    // INT_MAX is tested first because the + 1 is done in int. With a 129-byte header and 100-byte
    // records, 21474835 records fit and the next is refused.
    if (dbf->DbfRecordCount == INT_MAX ||
        static_cast<long long>(dbf->DbfRecordCount + 1) * dbf->DbfRecordLength + dbf->DbfSize > 0x7FFFFFFFLL) {
      setError(&dbf->LastError, "the DBF file would grow beyond 2 GiB");
      return 0;
    }
    errno = 0;
    if (!writeAll(dbf->File, dbf->RecordBuffer, static_cast<std::size_t>(dbf->DbfRecordLength))) {
      writeFailed(dbf);
      return 0;
    }
    dbf->DbfRecordCount++;
    setError(&dbf->LastError, nullptr);
    return 1;
  } catch (...) {
    setError(&dbf->LastError, quorvex::handledExceptionText(kNoMemory));
    return 0;
  }
}

void veskFlushDbfHeader(veskDbf *dbf) {
  if (dbf == nullptr || !dbf->Valid || dbf->File == nullptr) return;
  errno = 0;
  const unsigned char eof = 0x1A;
  unsigned char h[32];
  encodeDbfHeader(h, dbf->DbfRecordCount, dbf->DbfSize, dbf->DbfRecordLength);
  // The order matters: buffered records are forced out and checked first, then the end mark goes
  // behind the last record, and the real header comes last, so a failure before it leaves the
  // placeholder. Call this after the last record, as the file position ends up near the start.
  if (std::fflush(dbf->File) != 0 || std::ferror(dbf->File) || std::fseek(dbf->File, 0, SEEK_END) != 0 ||
      !writeAll(dbf->File, &eof, 1) || std::fflush(dbf->File) != 0 || std::fseek(dbf->File, 0, SEEK_SET) != 0 ||
      !writeAll(dbf->File, h, kDbfHeaderCounts) || std::fflush(dbf->File) != 0) {
    writeFailed(dbf);
  }
}

}  // extern "C"
