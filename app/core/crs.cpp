/*
 * Turns a reference-system name into a code, and that code into a PROJ.4 text, an area of use, a
 * reprojected box or a reason for refusing the system. Two readings of a name run side by side:
 * GetSridFromCrs is strict and answers -1 on failure, while EpsgCode tolerates trailing text and
 * answers 0. The early catalogue questions go through QueryCell, and areas of use come from PROJ's
 * own database through a process-wide cache behind a mutex. BBoxFromLongLat joins these parts, and
 * the last functions order the names and explain refusals to the user.
 */
#include "app/core/crs.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <proj.h>

#include "quorvex/quorvex.h"

namespace orvanta {
namespace {

struct CollDeleter {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Coll = std::unique_ptr<veskGeomColl, CollDeleter>;

// The texts held here come from malloc in QueryCell, so they must go back through free and not
// delete or sqlite3_free.
struct TextDeleter {
  void operator()(char *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, TextDeleter>;

// The one cell of a single-value query, through sqlite3_get_table; false when the query fails.
bool QueryCell(sqlite3 *db, const char *sql, char **error, Text *cell, bool *found) {
  *found = false;
  if (db == nullptr || sql == nullptr) return false;
  char **table = nullptr;
  int rows = 0;
  int columns = 0;
  if (sqlite3_get_table(db, sql, &table, &rows, &columns, error) != SQLITE_OK) return false;
  // sqlite3_get_table puts the column names before the data, so with one column table[0] is the
  // heading and table[1], that is table[columns], is the first value. An SQL NULL arrives as a
  // null pointer and counts as not found.
  if (rows >= 1 && columns >= 1 && table[columns] != nullptr) {
    const char *value = table[columns];
    const std::size_t length = std::strlen(value);
    // The value dies with the table below, so the caller gets its own copy, terminator included.
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy != nullptr) {
      std::memcpy(copy, value, length + 1);
      cell->reset(copy);
      *found = true;
    }
  }
  sqlite3_free_table(table);
  // True means only that the query ran; a query without a row also ends here, with found still
  // false. Callers must test both.
  return true;
}

constexpr char kEpsgUrn[] = "urn:ogc:def:crs:EPSG:";

// The code part of "urn:ogc:def:crs:EPSG:<version>:<code>", or null when the text is no such URN.
// The version is empty or digits and dots.
const char *EpsgUrnCode(const char *crs) {
  if (std::strncmp(crs, kEpsgUrn, sizeof kEpsgUrn - 1) != 0) return nullptr;
  // sizeof counts the terminating zero of the array, hence the minus one. In
  // "urn:ogc:def:crs:EPSG::3857" the version is empty, p already stands on the second colon, and
  // "3857" is returned.
  const char *p = crs + sizeof kEpsgUrn - 1;
  while ((*p >= '0' && *p <= '9') || *p == '.') ++p;
  return *p == ':' ? p + 1 : nullptr;
}

// A positive decimal code that makes up the whole text, else -1.
int WholeCode(const char *text) {
  const char *end = text + std::strlen(text);
  if (text == end || *text < '0' || *text > '9') return -1;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text, end, value);
  // from_chars reports a number too large for int through ec, and stops early on trailing text:
  // "3857x" leaves ptr at the x, so the result is -1.
  if (ec != std::errc() || ptr != end || value <= 0) return -1;
  return value;
}

}  // namespace

// Strict reading: "EPSG:4326 " with a trailing blank gives -1 here, although EpsgCode reads 4326
// from it. The CRS84 names are compared whole and with case.
int GetSridFromCrs(const char *crs) {
  if (crs == nullptr) return -1;
  if (std::strcmp(crs, "CRS:84") == 0 || std::strcmp(crs, "urn:ogc:def:crs:OGC:1.3:CRS84") == 0 ||
      std::strcmp(crs, "urn:ogc:def:crs:OGC::CRS84") == 0)
    return 4326;
  if (std::strncmp(crs, "EPSG:", 5) == 0) return WholeCode(crs + 5);
  const char *code = EpsgUrnCode(crs);
  return code != nullptr ? WholeCode(code) : -1;
}

int EpsgCode(const char *crs) {
  if (crs == nullptr) return 0;
  // The URN form stays strict, and WholeCode's -1 becomes this function's own failure value, 0.
  if (const char *code = EpsgUrnCode(crs)) {
    const int value = WholeCode(code);
    return value > 0 ? value : 0;
  }
  if (std::strncmp(crs, "EPSG", 4) != 0 || crs[4] != ':') return 0;
  // atoi's reading: leading blanks, an optional sign, then digits up to the first non-digit.
  const char *p = crs + 5;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Checking after each digit keeps value at most ten times INT_MAX plus nine before the return,
    // so the long long itself cannot overflow on a long run of digits.
    if (value > INT_MAX) return 0;  // no such code; atoi's overflow is undefined anyway
  }
  if (negative || value <= 0) return 0;
  return static_cast<int>(value);
}

// CRS:84 answers false here even though it is geographic; IsGeographic adds that case itself. The
// doubled percent signs in the format become single LIKE wildcards, so the projection term may
// stand anywhere in the text.
bool IsLongLatEpsg(sqlite3 *db, const char *crs) {
  if (crs == nullptr || std::strcmp(crs, "CRS:84") == 0) return false;
  const int code = EpsgCode(crs);
  if (code <= 0) return false;
  char *sql =
      sqlite3_mprintf("SELECT Count(*) FROM spatial_ref_sys WHERE srid = %d AND proj4text LIKE '%%+proj=longlat%%'",
                      code);
  Text cell;
  bool found = false;
  char *error = nullptr;
  // A null db or a failed sqlite3_mprintf makes QueryCell return false, and sqlite3_free accepts
  // null, so both frees below run on each outcome.
  const bool ok = QueryCell(db, sql, &error, &cell, &found);
  sqlite3_free(sql);
  sqlite3_free(error);
  if (!ok || !found) return false;
  return std::strtoll(cell.get(), nullptr, 10) > 0;  // an integer count, no locale involved
}

// The three fixed names are answered without touching the database, so they hold with a null db
// too. Other names need an EPSG code whose catalogue text says longlat.
bool IsGeographic(sqlite3 *db, const char *crs) {
  if (crs == nullptr) return false;
  if (std::strcmp(crs, "CRS:84") == 0 || std::strcmp(crs, "IAU2000:30100") == 0 ||
      std::strcmp(crs, "IAU2000:49900") == 0)
    return true;
  return IsLongLatEpsg(db, crs);
}

char *GetProj4Text(sqlite3 *db, int srid) {
  char *sql = sqlite3_mprintf("SELECT proj4text FROM spatial_ref_sys WHERE srid = %d", srid);
  Text cell;
  bool found = false;
  char *error = nullptr;
  const bool ok = QueryCell(db, sql, &error, &cell, &found);
  sqlite3_free(sql);
  if (!ok) {
    // The error text stays null when QueryCell refuses a null db before asking SQLite, which is
    // why a substitute is printed.
    std::fprintf(stderr, "unknown SRID: %d\t<%s>\n", srid, error != nullptr ? error : "no database");
    sqlite3_free(error);
    return nullptr;
  }
  if (!found) std::fprintf(stderr, "unknown SRID: %d\n", srid);
  // Ownership passes to the caller. With no row or a NULL text the cell is empty, so this returns
  // null after the note above.
  return cell.release();
}

namespace {

std::optional<GeoArea> LookUpAreaOfUse(int code) {
  // An explicit context of our own: nothing shared with the library's other PROJ users.
  PJ_CONTEXT *ctx = proj_context_create();
  if (ctx == nullptr) return std::nullopt;
  proj_log_level(ctx, PJ_LOG_NONE);
  const std::string text = std::to_string(code);
  PJ *system = proj_create_from_database(ctx, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
  std::optional<GeoArea> out;
  GeoArea a;
  const char *name = nullptr;
  // PROJ gives -1000 for bounds it does not know, so such an area is dropped. South must lie below
  // north, but west and east are not compared, because an area across the antimeridian has west
  // above east.
  if (system != nullptr && proj_get_area_of_use(ctx, system, &a.west, &a.south, &a.east, &a.north, &name) != 0 &&
      a.west > -1000 && a.south > -1000 && a.east > -1000 && a.north > -1000 && a.south < a.north)
    out = a;
  // The system was created in this context, so it is destroyed first.
  if (system != nullptr) proj_destroy(system);
  proj_context_destroy(ctx);
  return out;
}

// The points of a box's outline, `steps` segments on each edge, counter-clockwise.
void AddOutline(veskGeomColl *coll, double minx, double miny, double maxx, double maxy, int steps) {
  // Each edge leaves out its end corner, which the next edge adds as its start, so no corner
  // appears twice. From 0 to 32 in 32 steps this loop adds x = 0 to 31, and the next begins at 32.
  for (int i = 0; i < steps; ++i) veskAddPointToGeomColl(coll, minx + (maxx - minx) * i / steps, miny);
  for (int i = 0; i < steps; ++i) veskAddPointToGeomColl(coll, maxx, miny + (maxy - miny) * i / steps);
  for (int i = 0; i < steps; ++i) veskAddPointToGeomColl(coll, maxx - (maxx - minx) * i / steps, maxy);
  for (int i = 0; i < steps; ++i) veskAddPointToGeomColl(coll, minx, maxy - (maxy - miny) * i / steps);
}

}  // namespace

bool AreaOfUse(const char *crs, GeoArea *area) {
  if (crs == nullptr) return false;
  const int code = std::strcmp(crs, "CRS:84") == 0 ? 4326 : EpsgCode(crs);
  if (code <= 0) return false;
  // PROJ reads its database for each question: every code is asked once per process.
  static std::mutex mutex;
  static std::map<int, std::optional<GeoArea>> known;
  // The lock is held through the lookup as well, so two threads asking for the same new code
  // cannot both query PROJ.
  std::lock_guard<std::mutex> lock(mutex);
  auto found = known.find(code);
  // A failed lookup is stored too, as an empty optional, so an unknown code is not asked again.
  if (found == known.end()) found = known.emplace(code, LookUpAreaOfUse(code)).first;
  if (!found->second) return false;
  *area = *found->second;
  return true;
}

// The box pointers are in the order minx, maxx, miny, maxy, unlike AddOutline's. They are written
// only after the last check, so a return of 0 leaves the caller's box as it was.
int BBoxFromLongLat(sqlite3 *db, const char *crs, double *minx, double *maxx, double *miny, double *maxy) {
  if (crs == nullptr) return 0;
  const int target = std::strcmp(crs, "CRS:84") == 0 ? 4326 : EpsgCode(crs);
  if (target <= 0) return 0;
  Text from(GetProj4Text(db, 4326));
  Text to(GetProj4Text(db, target));
  if (!from || !to) return 0;
  double west = *minx, east = *maxx, south = *miny, north = *maxy;
  GeoArea area;
  if (AreaOfUse(crs, &area)) {
    // For an area from 170 to -170 the cut would give west = 170 and east = -170, an empty range,
    // so the longitude cut is skipped when the area crosses the antimeridian. The latitude cut
    // still applies.
    if (area.west <= area.east) {
      west = std::max(west, area.west);
      east = std::min(east, area.east);
    }
    south = std::max(south, area.south);
    north = std::min(north, area.north);
    // Written as negated comparisons so that a NaN bound also ends here, along with a box that
    // misses the area.
    if (!(west <= east) || !(south <= north)) return 0;
  }
  Coll outline(veskAllocGeomColl());
  if (!outline) return 0;
  // Straight edges may bend when projected, so an extreme can fall between two corners; 32
  // segments an edge give 128 points to measure.
  AddOutline(outline.get(), west, south, east, north, 32);
  Coll out(veskTransform(outline.get(), from.get(), to.get()));
  if (!out || out->FirstPoint == nullptr) return 0;
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (const veskPoint *p = out->FirstPoint; p != nullptr; p = p->Next) {
    // Points that could not be projected to finite numbers are skipped. If none is left, the
    // bounds keep their infinite starting values, x0 exceeds x1, and the check after the loop
    // returns 0.
    if (!std::isfinite(p->X) || !std::isfinite(p->Y)) continue;
    x0 = std::min(x0, p->X);
    x1 = std::max(x1, p->X);
    y0 = std::min(y0, p->Y);
    y1 = std::max(y1, p->Y);
  }
  if (!(x0 <= x1) || !(y0 <= y1)) return 0;
  *minx = x0;
  *maxx = x1;
  *miny = y0;
  *maxy = y1;
  return 1;
}

namespace {

bool StartsWithNoCase(const char *text, const char *prefix) {
  // A text shorter than the prefix stops at its terminating zero, which matches no prefix
  // character, so nothing past its end is read.
  for (; *prefix != '\0'; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// Whether spatial_ref_sys holds a definition for the SRID (asked quietly: an unknown code is an
// answer here, not a fault to report).
bool CatalogueKnows(sqlite3 *db, int srid) {
  if (db == nullptr || srid <= 0) return false;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT proj4text FROM spatial_ref_sys WHERE srid = ?", -1, &stmt, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_int(stmt, 1, srid);
  bool known = false;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    // The text belongs to the statement, so it is examined before sqlite3_finalize. A NULL or
    // empty definition counts as unknown.
    const unsigned char *text = sqlite3_column_text(stmt, 0);
    known = text != nullptr && *text != '\0';
  }
  sqlite3_finalize(stmt);
  return known;
}

// The authority and the code of a name: split at its last colon ("" and the whole name without one).
std::pair<std::string, std::string> AuthorityAndCode(const std::string &name) {
  const std::size_t colon = name.rfind(':');
  if (colon == std::string::npos) return {std::string(), name};
  std::string authority = name.substr(0, colon);
  for (char &c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {authority, name.substr(colon + 1)};
}

// A code of digits only (at most 18 of them), as a number; -1 otherwise.
long long NumericCode(const std::string &code) {
  // Eighteen digits reach at most 10^18 - 1, which fits a long long, so the loop needs no overflow
  // check.
  if (code.empty() || code.size() > 18) return -1;
  long long value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string UnofferedCrsReason(const char *crs) {
  return std::string("The map cannot be drawn in ") + (crs != nullptr ? crs : "") +
         ": not every layer on the map offers it. Choose one of the list.";
}

std::string UndrawableCrsReason(sqlite3 *db, const char *crs) {
  if (crs == nullptr || *crs == '\0') return "The map has no reference system to be drawn in.";
  const std::string name = crs;
  if (StartsWithNoCase(crs, "AUTO:") || StartsWithNoCase(crs, "AUTO2:"))
    return "The map cannot be drawn in " + name +
           ": an automatic projection needs a centre that the viewer does not give. Choose another reference system.";
  const int srid = GetSridFromCrs(crs);
  // EPSG:4326 also has the SRID 4326, but EpsgCode returns 4326 for it, so it goes on to the
  // catalogue. Only the CRS84 names give 0 there, and they are accepted without a lookup.
  if (srid == 4326 && EpsgCode(crs) == 0) return std::string();  // CRS:84
  if (srid > 0) {
    if (CatalogueKnows(db, srid)) return std::string();
  } else if (IsGeographic(db, crs)) {
    return std::string();  // the Moon and Mars
  }
  return "The map cannot be drawn in " + name +
         ": the reference-system catalogue does not know it. Choose another reference system.";
}

bool CrsNameBefore(const std::string &a, const std::string &b) {
  const auto [authority_a, code_a] = AuthorityAndCode(a);
  const auto [authority_b, code_b] = AuthorityAndCode(b);
  if (authority_a != authority_b) return authority_a < authority_b;
  const long long number_a = NumericCode(code_a), number_b = NumericCode(code_b);
  // Equal numbers written differently, such as EPSG:0100 and EPSG:100, fall through to the text
  // comparison, so two distinct names are not treated as equal and the order stays one that a sort
  // can use.
  if (number_a >= 0 && number_b >= 0 && number_a != number_b) return number_a < number_b;
  if ((number_a >= 0) != (number_b >= 0)) return number_a >= 0;  // numbers first
  return a < b;
}

void SortCrsNames(std::vector<std::string> *names) { std::stable_sort(names->begin(), names->end(), CrsNameBefore); }

}  // namespace orvanta
