// Command-line probe for the checks against lxml and xmllint:
//   xml_probe blob FILE COMPRESSED     the XmlBLOB of the file, as hexadecimal
//   xml_probe validate SCHEMA FILE     1 when the file builds against the schema, else 0
//   xml_probe indent FILE N            the document read back with indentation N
//   xml_probe xpath FILE EXPR          VirtualXPath rows: node, attribute and value per line
//   xml_probe items FILE 0             kind bits, the five items and the footprint rings
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "quorvex/quorvex.h"

namespace {

// Binary mode hands the parser the exact bytes of the file. A file that can't be opened comes back
// as an empty string, not as an error.
std::string readFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Callers start *out at null and take a null afterwards as failure; the buffer they receive is
// theirs to release with std::free.
void blobOf(ConnectionCache *cache, const std::string &xml, int compressed, const char *schema, unsigned char **out,
            int *size) {
  veskXmlToBlob(cache, reinterpret_cast<const unsigned char *>(xml.data()), static_cast<int>(xml.size()), compressed,
                schema, out, size, nullptr, nullptr);
}

// Stores the document in a one-row table and queries it through the virtual table. quorvex_init_ex
// has to come first, since it supplies XB_Create and VirtualXPath. An expression that matches
// nothing prints nothing and still returns 0.
int xpathRows(ConnectionCache *cache, const std::string &xml, const char *expr) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  quorvex_init_ex(db, cache, 0);
  sqlite3_exec(db, "CREATE TABLE d (x BLOB); CREATE VIRTUAL TABLE v USING VirtualXPath(d, x)", nullptr, nullptr,
               nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO d VALUES (XB_Create(?))", -1, &st, nullptr);
  // Bound as a BLOB because XB_Create answers NULL for a text argument.
  sqlite3_bind_blob(st, 1, xml.data(), static_cast<int>(xml.size()), SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT node, attribute, value FROM v WHERE xpath_expr = ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, expr, -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < 3; i++) {
      const unsigned char *t = sqlite3_column_text(st, i);
      // A match on attribute id with value 1 in element a prints as a, id and 1 with tabs between;
      // a NULL column prints as <null>.
      std::printf("%s%s", i ? "\t" : "", t ? reinterpret_cast<const char *>(t) : "<null>");
    }
    std::printf("\n");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Each command takes exactly two operands, which is why items carries an unused 0. Exit status 2
  // also marks an unknown command.
  if (argc != 4) return 2;
  const std::string cmd = argv[1];
  ConnectionCache *cache = quorvex_alloc_connection();
  int rc = 0;
  unsigned char *out = nullptr;
  int size = 0;
  if (cmd == "blob") {
    blobOf(cache, readFile(argv[2]), std::atoi(argv[3]), nullptr, &out, &size);
    for (int i = 0; i < size; i++) std::printf("%02X", out[i]);
    std::printf("\n");
  } else if (cmd == "validate") {
    // The schema is the first operand here, so the document is argv[3].
    blobOf(cache, readFile(argv[3]), 1, argv[2], &out, &size);
    std::printf("%d\n", out != nullptr ? 1 : 0);
  } else if (cmd == "indent") {
    unsigned char *blob = nullptr;
    int blobSize = 0;
    // The intermediate blob gets its own variable and is freed here; out receives the final text,
    // which the shared free at the end releases.
    blobOf(cache, readFile(argv[2]), 1, nullptr, &blob, &blobSize);
    veskXmlFromBlob(blob, blobSize, std::atoi(argv[3]), &out, &size);
    std::free(blob);
    if (out != nullptr) std::fwrite(out, 1, static_cast<size_t>(size), stdout);
  } else if (cmd == "items") {
    blobOf(cache, readFile(argv[2]), 0, nullptr, &out, &size);
    if (out == nullptr) {
      rc = 1;
    } else {
      // Drops the three low bits of the second byte: 0x8B would print as 136 (0x88).
      std::printf("kind\t%d\n", out[1] & 0xF8);
      const char *names[] = {"fileId", "parentId", "name", "title", "abstract"};
      // Runs parallel to names: both arrays must keep the same order and match the loop's count of
      // 5.
      char *(*getters[])(const unsigned char *, int) = {veskXmlBlobGetFileId, veskXmlBlobGetParentId,
                                                        veskXmlBlobGetName, veskXmlBlobGetTitle,
                                                        veskXmlBlobGetAbstract};
      for (int i = 0; i < 5; i++) {
        char *t = getters[i](out, size);
        std::printf("%s\t%s\n", names[i], t ? t : "<null>");
        std::free(t);
      }
      unsigned char *g = nullptr;
      int gs = 0;
      veskXmlBlobGetGeometry(out, size, &g, &gs);
      veskGeomColl *geom = g ? veskFromQuorvexBlobWkb(g, gs) : nullptr;
      std::free(g);
      if (geom != nullptr) {
        std::printf("srid\t%d\n", geom->Srid);
        for (veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
          std::printf("ring");
          // Coordinates are read as x, y pairs, so a ring of 5 points prints 10 numbers; 17
          // significant digits let a double be read back exactly.
          for (int i = 0; i < p->Exterior->Points * 2; i++) std::printf("\t%.17g", p->Exterior->Coords[i]);
          std::printf("\n");
        }
        veskFreeGeomColl(geom);
      }
    }
  } else if (cmd == "xpath") {
    rc = xpathRows(cache, readFile(argv[2]), argv[3]);
  } else {
    rc = 2;
  }
  std::free(out);
  quorvex_cleanup_ex(cache);
  return rc;
}
