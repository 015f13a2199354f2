// The result of a route query: the path's arcs with their total cost, the arc-table rows of
// the path fetched 128 rowids per statement, and the line chained from their geometries.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <unordered_map>

#include "quorvex/encodings/encodings.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/network.hpp"

namespace quorvex::vtables {
namespace {

// Turns a found path into the data of one query result. buildPathResult first lists the arcs and
// sums their costs, then collects the arc-table rows through readRow, and last joins their
// coordinates in path order into one line. A row that breaks a rule or a failed statement ends the
// work before the line and the names are set, while arcs and total cost remain. PathResult owns
// the geometry; call reset before filling a result again, because building appends to what is
// there.
constexpr size_t kBatch = 128;

std::string quoted(const std::string &name) {
  char *q = veskDoubleQuotedSql(name.c_str());
  if (q == nullptr) throw std::bad_alloc();
  std::string out(q);
  free(q);
  return out;
}

// The step from one vertex to the next in Coords: vertex 2 of an XYZ line starts at value 6.
int valuesPerVertex(int model) {
  switch (model) {
    case VESK_XYZ:
    case VESK_XYM: return 3;
    case VESK_XYZM: return 4;
    default: return 2;
  }
}

// A text column of the current row; std::bad_alloc when SQLite cannot give it.
const char *columnText(sqlite3_stmt *stmt, int i) {
  // readRow checks for the text type first, so a null here does not stand for an SQL NULL.
  const unsigned char *text = sqlite3_column_text(stmt, i);
  if (text == nullptr) throw std::bad_alloc();
  return reinterpret_cast<const char *>(text);
}

// A failure of SQLite on the arc table: running out of memory ends the query with
// std::bad_alloc, anything else leaves the path without its rows.
bool arcTableFailed(int rc) {
  // Either throws or returns true, so callers can assign the result straight to their failure
  // flag.
  if ((rc & 0xFF) == SQLITE_NOMEM) throw std::bad_alloc();
  return true;
}

// One arc-table row into a row item; false when it breaks a rule.
bool readRow(sqlite3_stmt *stmt, const LoadedNetwork &net, PathRow &row) {
  if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) return false;
  row.rowid = sqlite3_column_int64(stmt, 0);
  // Values are not converted: the text '12' in a network with integer ids fails the row.
  const int endKind = net.textCodes ? SQLITE_TEXT : SQLITE_INTEGER;
  if (sqlite3_column_type(stmt, 1) != endKind || sqlite3_column_type(stmt, 2) != endKind) return false;
  if (net.textCodes) {
    row.fromCode = columnText(stmt, 1);
    row.toCode = columnText(stmt, 2);
  } else {
    row.fromId = sqlite3_column_int64(stmt, 1);
    row.toId = sqlite3_column_int64(stmt, 2);
  }
  if (sqlite3_column_type(stmt, 3) != SQLITE_BLOB) return false;
  // A NULL or non-text name does not fail the row, it only leaves it unnamed. Column 4 is selected
  // only when the network has a name column.
  if (net.hasNameColumn && sqlite3_column_type(stmt, 4) == SQLITE_TEXT) {
    row.name = columnText(stmt, 4);
    row.hasName = true;
  }
  const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 3));
  const int size = sqlite3_column_bytes(stmt, 3);
  veskGeomColl *geom = veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(size));
  if (geom == nullptr) return false;
  const veskLinestring *line = geom->FirstLinestring;
  const bool single = geom->FirstPoint == nullptr && geom->FirstPolygon == nullptr && line != nullptr &&
                      line->Next == nullptr;
  if (single) {
    // Only X and Y are kept: 5 XYZM vertices hold 20 values in Coords and 10 in xy.
    const int k = valuesPerVertex(line->DimensionModel);
    try {
      row.xy.resize(static_cast<size_t>(line->Points) * 2);
    } catch (...) {
      veskFreeGeomColl(geom);
      throw;
    }
    for (int v = 0; v < line->Points; v++) {
      row.xy[2 * v] = line->Coords[v * k];
      row.xy[2 * v + 1] = line->Coords[v * k + 1];
    }
    row.srid = geom->Srid;
  }
  veskFreeGeomColl(geom);
  return single;
}

}  // namespace

PathResult::~PathResult() { reset(); }

// Nodes and arcs are borrowed from the network and merely forgotten. The geometry is freed and set
// to null, so a later reset or the destructor does not free it twice.
void PathResult::reset() {
  origin = destination = nullptr;
  arcs.clear();
  rows.clear();
  totalCost = 0;
  if (geometry != nullptr) veskFreeGeomColl(geometry);
  geometry = nullptr;
}

void buildPathResult(sqlite3 *db, const LoadedNetwork &net, PathResult &result,
                     const std::vector<const NetArc *> &path) {
  for (const NetArc *arc : path) {
    result.arcs.push_back(PathArcItem{arc, {}, false});
    // The cost comes from the network data, so it does not depend on the rows fetched below.
    result.totalCost += arc->cost;
  }
  std::string head = "SELECT ROWID, " + quoted(net.fromColumn) + ", " + quoted(net.toColumn) + ", " +
                     quoted(net.geometryColumn);
  if (net.hasNameColumn) head += ", " + quoted(net.nameColumn);
  head += " FROM " + quoted(net.arcTable) + " WHERE ROWID IN (";
  bool failed = false;
  // A path of 300 arcs takes three statements with 128, 128 and 44 rowids; an empty path runs
  // none.
  for (size_t start = 0; start < path.size() && !failed; start += kBatch) {
    const size_t count = std::min(kBatch, path.size() - start);
    std::string sql = head;
    for (size_t i = 0; i < count; i++) sql += i == 0 ? "?" : ",?";
    sql += ")";
    sqlite3_stmt *stmt = nullptr;
    const int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (prepared != SQLITE_OK) {
      // Finalized first, because arcTableFailed may throw.
      sqlite3_finalize(stmt);
      failed = arcTableFailed(prepared);
      break;
    }
    // Parameters count from 1: in the second batch, parameter 3 gets the rowid of path[130].
    for (size_t i = 0; i < count; i++) sqlite3_bind_int64(stmt, static_cast<int>(i + 1), path[start + i]->rowid);
    try {
      for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
          failed = arcTableFailed(rc);
          break;
        }
        quorvex::faultPoint("module");
        PathRow row;
        // After a bad row the rest of this batch is still read, but no further batch starts.
        if (readRow(stmt, net, row))
          result.rows.push_back(std::move(row));
        else
          failed = true;
      }
    } catch (...) {
      sqlite3_finalize(stmt);
      throw;
    }
    sqlite3_finalize(stmt);
  }
  if (failed) return;

  // Rows need not come back in path order, hence the lookup by rowid. The map points into
  // result.rows, which must not grow while it is in use.
  std::unordered_map<std::int64_t, const PathRow *> byRowid;
  for (const PathRow &row : result.rows) byRowid.emplace(row.rowid, &row);  // the first one wins
  std::vector<double> xy;
  // One differing SRID on the path makes it -1 for good: 4326, 3003, 4326 ends as -1.
  int srid = result.rows.empty() ? -1 : result.rows.front().srid;
  for (size_t i = 0; i < result.arcs.size(); i++) {
    PathArcItem &item = result.arcs[i];
    const auto found = byRowid.find(item.arc->rowid);
    // An arc without a row keeps its place and cost but adds no vertices and no name.
    if (found == byRowid.end()) continue;
    const PathRow &row = *found->second;
    if (row.srid != srid) srid = -1;
    // The path may run against the stored direction of a row. If it leaves from the row's to-end,
    // three vertices are taken at positions 2, 1, 0.
    const bool reverse = net.textCodes ? item.arc->from->code == row.toCode : item.arc->from->id == row.toId;
    const size_t vertices = row.xy.size() / 2;
    for (size_t v = 0; v < vertices; v++) {
      if (i > 0 && v == 0) continue;  // repeats the end of the previous arc
      const size_t at = reverse ? vertices - 1 - v : v;
      xy.push_back(row.xy[2 * at]);
      xy.push_back(row.xy[2 * at + 1]);
    }
    if (row.hasName) {
      item.name = row.name;
      item.hasName = true;
    }
  }
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) throw std::bad_alloc();
  veskLinestring *line = veskAllocLinestring(static_cast<int>(xy.size() / 2));
  if (line == nullptr) {
    veskFreeGeomColl(geom);
    throw std::bad_alloc();
  }
  if (!xy.empty()) std::memcpy(line->Coords, xy.data(), xy.size() * sizeof(double));
  veskInsertLinestringInGeomColl(geom, line);
  geom->Srid = srid;
  // Set last, so the result never holds a half-built line.
  result.geometry = geom;
}

}  // namespace quorvex::vtables
