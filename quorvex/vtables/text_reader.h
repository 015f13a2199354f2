/*
 * Quorvex public interface: the delimited-text reader.
 *
 * Reads a text file of delimited fields (CSV, TAB-separated and the like) in two stages: one
 * pass over the whole file records where every line starts, how many fields it has, the
 * column names and a guessed type per column; then any data line can be loaded by number and
 * its fields fetched in their column's type.
 *
 * Quoting: a field that starts with the text separator is quoted up to the next separator
 * that is not doubled; inside it, field separators, line ends and doubled text separators
 * are text (a doubled separator reads as one). Outside quoted text a line ends at a line
 * feed, a carriage return or the pair CR LF, as Python's csv module reads lines. The last
 * line needs no line end. When the charset is UTF-8, a byte-order mark at the start of the
 * file is dropped (it is no part of the first title or field).
 *
 * Charsets: any that iconv converts to UTF-8. Files in UTF-16 or UTF-32 (UCS-2, UCS-4, with
 * or without a byte-order mark; "UTF-16" and "UTF-32" take the byte order from the mark) are
 * first converted whole into an unlinked temporary file in $TMPDIR (or /tmp), which is read
 * instead; the 2 GiB limit applies to that copy. A file that begins with a UTF-16 or UTF-32
 * byte-order mark is read so in the charset the mark names, whatever charset was given.
 *
 * Texts that are not valid in the charset: a title leaves its column named by its number
 * (COL001, ...); a field makes veskTextReaderFetchField return 0, and VirtualText returns
 * such a cell as a BLOB of its bytes (the enclosing text separators dropped), never as NULL.
 * Integers come as their raw text; VirtualText returns one beyond 64 bits as the TEXT of its
 * digits.
 *
 * A file that changes after the pass (another size, modification time or file at the path) is
 * no longer read: every later row load fails and veskTextReaderLastError names the file, until
 * a new pass reads it as it is; VirtualText ends a running scan there with that error and reads
 * the file anew at its next scan.
 *
 * Limits: only regular files of less than 2 GiB (line offsets are 32-bit) and at most 65535
 * fields on a line; beyond them the parse fails and veskTextReaderLastError says why (VirtualText
 * then fails the CREATE when a line has too many fields, and gives a table without rows for the
 * other failures). A
 * VirtualText table also has SQLite's column limit (SQLITE_LIMIT_COLUMN, 2000 in a default
 * build), ROWNO included: at most 1999 text columns there.
 */
#ifndef QUORVEX_VTABLES_TEXT_READER_H
#define QUORVEX_VTABLES_TEXT_READER_H

#include "quorvex/quorvex_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Column types. */
#define VESK_TEXT_TYPE_TEXT 1
#define VESK_TEXT_TYPE_INTEGER 2
#define VESK_TEXT_TYPE_DOUBLE 3
#define VESK_TEXT_TYPE_NULL 4 /* no value seen yet */

#define VESK_TEXT_MAX_FIELDS 65535

typedef struct veskTextReaderStruct veskTextReader;
typedef veskTextReader *veskTextReaderPtr;

/* Opens the file (a regular file only) with an empty column set; text_separator 0 means no
 * quoting; decimal_separator ',' makes "3,5" a double. NULL when the file cannot be opened,
 * is not a regular file, the charset has no converter to UTF-8, or memory runs out. */
QUORVEX_API veskTextReader *veskTextReaderAlloc(const char *path, char field_separator, char text_separator,
                                                char decimal_separator, int first_line_titles, const char *encoding);
/* Closes the file and frees everything. NULL is accepted. */
QUORVEX_API void veskTextReaderDestroy(veskTextReader *reader);
/* The first pass: 1 on success, 0 on failure (see veskTextReaderLastError). */
QUORVEX_API int veskTextReaderParse(veskTextReader *reader);
/* Why the last parse failed, or NULL; also why a row load or field fetch last failed for a
 * cause other than its input ("out of memory", or the text of another fault). Owned by the
 * reader. */
QUORVEX_API const char *veskTextReaderLastError(const veskTextReader *reader);

/* After a successful parse: the number of data lines (the title line not counted), of
 * columns, and each column's name (UTF-8, owned by the reader) and type. Out-of-range
 * columns give NULL and 0. */
QUORVEX_API int veskTextReaderRowCount(const veskTextReader *reader);
QUORVEX_API int veskTextReaderColumnCount(const veskTextReader *reader);
QUORVEX_API const char *veskTextReaderColumnName(const veskTextReader *reader, int column);
QUORVEX_API int veskTextReaderColumnType(const veskTextReader *reader, int column);

/* Loads data line row_num (from 0) and splits it into fields: 1, or 0 when there is no such
 * line or the file cannot be read. */
QUORVEX_API int veskTextReaderGetRow(veskTextReader *reader, int row_num);
/* One field of the loaded line: 1 with its type and value, or 0 with type NULL and a NULL
 * value (no line loaded, no such column or field, a text that cannot be converted). Type
 * NULL: an empty field, value "" in the reader; INTEGER and DOUBLE: the field's raw text in
 * the reader, valid until the next call; TEXT: a new UTF-8 text the caller frees with free. */
QUORVEX_API int veskTextReaderFetchField(veskTextReader *reader, int field_num, int *type, char **value);

#ifdef __cplusplus
}
#endif

#endif
