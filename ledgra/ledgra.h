/* Ledgra: a reader of .xls workbooks (BIFF2 to BIFF8). The public C interface.
 *
 * A workbook is decoded whole by ledgra_open; every later call is a lookup.
 * Every function returns an int status (LEDGRA_OK or a negative LEDGRA_ERR_ code; what a code
 * means is ledgra_strerror's text) and hands values back through output pointers. Text handed out is NUL-terminated
 * UTF-8 owned by the workbook and valid until ledgra_close.
 */
#ifndef LEDGRA_LEDGRA_H
#define LEDGRA_LEDGRA_H

#include "ledgra/ledgra_export.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
#define LEDGRA_OK 0
#define LEDGRA_ERR_CANNOT_OPEN -1
#define LEDGRA_ERR_NO_HANDLE -2
#define LEDGRA_ERR_BAD_HANDLE -3
#define LEDGRA_ERR_NO_MEMORY -4
#define LEDGRA_ERR_NO_OUTPUT -5
#define LEDGRA_ERR_UNKNOWN_INFO -6
#define LEDGRA_ERR_READ -8
#define LEDGRA_ERR_SEEK -9
#define LEDGRA_ERR_NOT_COMPOUND -10
#define LEDGRA_ERR_SECTOR_SIZE -11
#define LEDGRA_ERR_NO_FAT -12
#define LEDGRA_ERR_BAD_SECTOR -13
#define LEDGRA_ERR_BAD_BOF -14
#define LEDGRA_ERR_NO_STRINGS -15
#define LEDGRA_ERR_STRING_INDEX -16
#define LEDGRA_ERR_NO_WORKBOOK -17
#define LEDGRA_ERR_SHEET_INDEX -18
#define LEDGRA_ERR_NO_SHEET -19
#define LEDGRA_ERR_CONVERSION -20
#define LEDGRA_ERR_CODE_PAGE -21
#define LEDGRA_ERR_CELL_POSITION -22
#define LEDGRA_ERR_RK_VALUE -23
#define LEDGRA_ERR_MINI_STREAM -24
#define LEDGRA_ERR_CHAIN -25
#define LEDGRA_ERR_RECORDS -26
/* The reader met a fault of its own (not a lack of memory, not the workbook's content). */
#define LEDGRA_ERR_FAULT -27

/* Cell types. */
#define LEDGRA_CELL_NULL 101
#define LEDGRA_CELL_INT 102
#define LEDGRA_CELL_DOUBLE 103
#define LEDGRA_CELL_TEXT 104
#define LEDGRA_CELL_SST_TEXT 105
#define LEDGRA_CELL_DATE 106
#define LEDGRA_CELL_DATETIME 107
#define LEDGRA_CELL_TIME 108

/* Answers of LEDGRA_INFO_PROTECTION. */
#define LEDGRA_PROTECTED 3003
#define LEDGRA_NOT_PROTECTED 3004

/* Information codes of ledgra_query_info. */
#define LEDGRA_INFO_CONTAINER_VERSION 32001
#define LEDGRA_INFO_SECTOR_SIZE 32002
#define LEDGRA_INFO_FAT_ENTRIES 32003
#define LEDGRA_INFO_BIFF_VERSION 32005
#define LEDGRA_INFO_MAX_RECORD_SIZE 32006
#define LEDGRA_INFO_DATE_SYSTEM 32007
#define LEDGRA_INFO_PROTECTION 32008
#define LEDGRA_INFO_CODE_PAGE 32009
#define LEDGRA_INFO_SHEET_COUNT 32010
#define LEDGRA_INFO_STRING_COUNT 32011
#define LEDGRA_INFO_DATE_FORMAT_COUNT 32012
#define LEDGRA_INFO_XF_COUNT 32013
/* Where the workbook stream lies in its container (0 for a flat BIFF file): its first
 * sector (a mini sector when it lives in the mini stream), its size in bytes, and 1 when
 * it was read from the mini stream. */
#define LEDGRA_INFO_STREAM_START 32014
#define LEDGRA_INFO_STREAM_SIZE 32015
#define LEDGRA_INFO_STREAM_IN_MINI 32016

/* What a return code means ("the file cannot be opened for reading"); for LEDGRA_OK "no
 * error" and for a code the library does not define "unknown error code". Static text: never
 * freed. */
LEDGRA_API const char *ledgra_strerror(int code);

/* An open workbook. */
typedef struct ledgra_workbook ledgra_workbook;

/* One cell's typed value. */
typedef struct ledgra_cell_value {
  unsigned char type; /* one of LEDGRA_CELL_NULL ... LEDGRA_CELL_TIME */
  union {
    int32_t int_value;      /* LEDGRA_CELL_INT */
    double double_value;    /* LEDGRA_CELL_DOUBLE */
    const char *text_value; /* LEDGRA_CELL_TEXT ... LEDGRA_CELL_TIME */
  } value;
} ledgra_cell_value;

/* Opens the workbook at path and decodes it whole (full mode). On success *workbook holds
 * the handle; after any failure it is NULL. */
LEDGRA_API int ledgra_open(const char *path, ledgra_workbook **workbook);

/* As ledgra_open, but a BIFF5/BIFF8 workbook's formats, XFs and cells are skipped: sheet
 * names, sizes (from DIMENSIONS) and the shared strings only. */
LEDGRA_API int ledgra_open_metadata(const char *path, ledgra_workbook **workbook);

/* Closes the file and frees the handle with everything it owns. */
LEDGRA_API int ledgra_close(ledgra_workbook *workbook);

/* Answers one LEDGRA_INFO_ code. */
LEDGRA_API int ledgra_query_info(const ledgra_workbook *workbook, unsigned short what, unsigned int *info);

/* The file allocation table's entry for a sector, as stored. */
LEDGRA_API int ledgra_next_sector(const ledgra_workbook *workbook, unsigned int sector, unsigned int *next);

/* The name of the sheet at index (from 0). */
LEDGRA_API int ledgra_sheet_name(const ledgra_workbook *workbook, unsigned short index, const char **name);

/* Makes the sheet at index current; cells and sizes address the current sheet. */
LEDGRA_API int ledgra_set_current_sheet(ledgra_workbook *workbook, unsigned short index);

/* The index of the current sheet. */
LEDGRA_API int ledgra_current_sheet(const ledgra_workbook *workbook, unsigned short *index);

/* The current sheet's numbers of rows and columns. */
LEDGRA_API int ledgra_sheet_size(const ledgra_workbook *workbook, unsigned int *rows, unsigned short *columns);

/* The current sheet's rows and columns up to its last cell record of any kind: one past the
 * highest row and column that a cell record names (formula cells and blank, formatted cells,
 * which read as empty, included), whatever the sheet's DIMENSIONS record declared; 0 x 0 for a
 * sheet without such records. Cells of ledgra_sheet_size's rows and columns beyond it are all
 * empty. */
LEDGRA_API int ledgra_sheet_extent(const ledgra_workbook *workbook, unsigned int *rows, unsigned short *columns);

/* The shared string at index (NULL when the table ended before it). Full mode only. */
LEDGRA_API int ledgra_shared_string(const ledgra_workbook *workbook, unsigned short index, const char **string);

/* One cell of the current sheet. Full mode only. */
LEDGRA_API int ledgra_cell(const ledgra_workbook *workbook, unsigned int row, unsigned short column,
                           ledgra_cell_value *value);

#ifdef __cplusplus
}
#endif

#endif
