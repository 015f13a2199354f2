// The sentences of the return codes.
#include "ledgra/ledgra.h"

// The result is a string literal: it lasts as long as the program and must not be freed or
// changed. No handle is needed, so a failed open can be explained too. A code added to the header
// needs its own case here, or callers get the default sentence.
extern "C" const char *ledgra_strerror(int code) {
  switch (code) {
    case LEDGRA_OK: return "no error";
    case LEDGRA_ERR_CANNOT_OPEN: return "the file cannot be opened for reading";
    case LEDGRA_ERR_NO_HANDLE: return "the handle is NULL";
    case LEDGRA_ERR_BAD_HANDLE: return "a marker is wrong, or the call needs a full-mode handle";
    // allocate_grid also returns this code when a sheet exceeds the cell limit or the remaining
    // budget, without trying to allocate.
    case LEDGRA_ERR_NO_MEMORY: return "an allocation failed";
    case LEDGRA_ERR_NO_OUTPUT: return "an output pointer is NULL";
    case LEDGRA_ERR_UNKNOWN_INFO: return "the information code is not assigned";
    case LEDGRA_ERR_READ: return "a read returned fewer bytes than asked, or the DIFAT chain is shorter than declared";
    case LEDGRA_ERR_SEEK: return "positioning in the file failed";
    case LEDGRA_ERR_NOT_COMPOUND: return "the file does not begin with the compound-file signature";
    // The shift is a power of two: 9 means sectors of 512 bytes, 12 means 4096.
    case LEDGRA_ERR_SECTOR_SIZE: return "the sector shift is neither 9 nor 12";
    case LEDGRA_ERR_NO_FAT: return "the file allocation table is empty, or the workbook has no container";
    case LEDGRA_ERR_BAD_SECTOR: return "a sector number lies beyond the file allocation table";
    case LEDGRA_ERR_BAD_BOF: return "a substream does not start with a valid BOF record";
    case LEDGRA_ERR_NO_STRINGS: return "the workbook has no shared string table";
    case LEDGRA_ERR_STRING_INDEX: return "a shared-string index is out of range or names a string that was not read";
    case LEDGRA_ERR_NO_WORKBOOK: return "no \"Workbook\" or \"Book\" stream was found";
    case LEDGRA_ERR_SHEET_INDEX: return "no sheet has that index";
    case LEDGRA_ERR_NO_SHEET: return "no sheet is current";
    // While reading shared strings, ledgra_parse_sst also reports a missing UTF-16 converter this
    // way, not as a code-page error.
    case LEDGRA_ERR_CONVERSION: return "text could not be converted to UTF-8";
    case LEDGRA_ERR_CODE_PAGE: return "a converter could not be opened (unknown code page), or none exists yet";
    // The cell stores also return this when no sheet is current, because cell_at gives one empty
    // answer for all its refusals.
    case LEDGRA_ERR_CELL_POSITION: return "a row or column lies outside the sheet, or the sheet has no grid";
    case LEDGRA_ERR_RK_VALUE: return "an RK value can be read neither as integer nor as double";
    case LEDGRA_ERR_MINI_STREAM: return "the mini stream's sector chain does not end exactly at its size";
    case LEDGRA_ERR_CHAIN:
      // The two adjacent literals join into one sentence; the space ending the first keeps the
      // words apart.
      return "the workbook stream's sector chain is corrupt: it loops, ends before the stream's size, or runs into "
             "another structure of the file";
    case LEDGRA_ERR_RECORDS:
      return "the workbook's records are inconsistent: a record runs past the end of its stream, or a sheet's "
             "records do not start where the workbook says";
    case LEDGRA_ERR_FAULT: return "the reader met an internal fault";
    default: return "unknown error code";
  }
}
