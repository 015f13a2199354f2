/* A program of a library user: built against an installed prefix with nothing but
 * `pkg-config --cflags --libs halvane ledgra` (or the CMake package), it opens a database with
 * Quorvex, runs a spatial query and encodes a PNG with Halvane. */
#include <stdio.h>
#include <string.h>

#include <sqlite3.h>

#include "halvane/halvane.h"
#include "ledgra/ledgra.h"
#include "quorvex/quorvex.h"

int main(void) {
  sqlite3 *db = NULL;
  ConnectionCache *cache = NULL;
  sqlite3_stmt *stmt = NULL;
  unsigned char rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  unsigned char *png = NULL;
  int png_size = 0;
  int ok = 0;
  ledgra_workbook *workbook = NULL;

  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  cache = quorvex_alloc_connection();
  if (cache == NULL) return 1;
  quorvex_init_ex(db, cache, 0);
  if (sqlite3_prepare_v2(db, "SELECT AsText(Envelope(Buffer(MakePoint(1, 2), 1)))", -1, &stmt, NULL) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const char *text = (const char *)sqlite3_column_text(stmt, 0);
    printf("quorvex %s: %s\n", quorvex_version(), text != NULL ? text : "NULL");
    ok = text != NULL && strcmp(text, "POLYGON((0 1, 2 1, 2 3, 0 3, 0 1))") == 0;
  }
  sqlite3_finalize(stmt);
  /* The connection closes first, then its cache goes, as docs/hosting.md orders them. */
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);

  if (hv2_encode_rgb_png(2, 2, rgb, &png, &png_size) != 0 || png_size < 8 || memcmp(png + 1, "PNG", 3) != 0) ok = 0;
  hv2_free(png);
  printf("halvane png: %d bytes\n", png_size);

  /* A missing workbook is refused with an error code, not a crash. */
  if (ledgra_open("/nonexistent/book.xls", &workbook) == 0) ok = 0;
  return ok ? 0 : 1;
}
