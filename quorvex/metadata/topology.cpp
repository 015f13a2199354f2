// Topology tables: under a name prefix, nodes, edges, faces, the edges of each face, curves and
// surfaces, twelve views that check or resolve them, and a row of topology_master naming it all.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

namespace {

// Names and literals that cannot be made for want of memory throw: an empty name would create
// another object than the one asked for.
std::string id(const std::string &name) {
  // This buffer is released with free, while lit releases its own with sqlite3_free; the two must
  // not be swapped. The outer double quotes are added here.
  char *q = veskDoubleQuotedSql(name.c_str());
  if (q == nullptr) throw std::bad_alloc();
  std::string out = "\"";
  out += q;
  out += "\"";
  free(q);
  return out;
}

std::string lit(const std::string &value) {
  // %Q adds the surrounding single quotes and doubles inner ones, so a'b becomes 'a''b'. The
  // result is a value, not an identifier; names of objects go through id.
  char *q = sqlite3_mprintf("%Q", value.c_str());
  if (q == nullptr) throw std::bad_alloc();
  std::string out = q;
  sqlite3_free(q);
  return out;
}

// The 18 names in the order of topology_master's columns.
// The names are kept filled to the line.
// clang-format off
enum {
  // One order serves kSuffixes, the names vector, the bodies from viewBodies and the values
  // inserted into topology_master. Positions 0 to 5 are tables and 6 (kNodeCodes) to 17
  // (kEdgesFromTo) are views. Moving an entry means moving it in all of those places.
  kNodes, kEdges, kFaces, kFacesEdges, kCurves, kSurfaces, kNodeCodes, kNodeGeoms, kEdgeCodes, kEdgeCrossings,
  kEdgeNodes, kFaceCodes, kFacesResolved, kCurvesResolved, kSurfacesResolved, kDanglingNodes, kDanglingEdges,
  kEdgesFromTo, kNameCount
};
// Joined to the prefix to form the object names: topo_ gives topo_nodes. The endings differ from
// some column names of topology_master; its check_node_ids column holds the name ending in
// nodes_check_dupl_codes.
const char *const kSuffixes[kNameCount] = {
    "nodes", "edges", "faces", "faces_edges", "curves", "surfaces", "nodes_check_dupl_codes",
    "nodes_check_dupl_geoms", "edges_check_dupl_codes", "edges_check_intersections", "edges_check_nodes",
    "faces_check_dupl_codes", "faces_resolved", "curves_resolved", "surfaces_resolved", "dangling_nodes",
    "dangling_edges", "edges_check_from_to"};
// clang-format on

bool exists(sqlite3 *db, const char *type, const std::string &name) {
  // The name is compared without regard to case. A failed query also answers false, but the CREATE
  // statements carry no IF NOT EXISTS, so a name already taken still stops the work there.
  char *sql = sqlite3_mprintf("SELECT name FROM sqlite_master WHERE type = '%s'AND Upper(name) = Upper(%Q)", type,
                              name.c_str());
  if (sql == nullptr) return false;
  char **results = nullptr;
  int rows = 0, cols = 0;
  const int rc = sqlite3_get_table(db, sql, &results, &rows, &cols, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) return false;
  sqlite3_free_table(results);
  return rows > 0;
}

// Runs sql; on failure reports message (a format taking the object's name, then SQLite's text).
bool run(sqlite3 *db, const std::string &sql, const char *message, const std::string &name) {
  // message is used as the format itself, so it needs exactly two %s, first the object's name,
  // then the error text. SQLite's general message stands in when no error string was returned.
  char *err = nullptr;
  if (quorvex::metadata::adminExec(db, sql.c_str(), &err) == SQLITE_OK) return true;
  quorvex::logMessage(message, name.c_str(), err != nullptr ? err : sqlite3_errmsg(db));
  sqlite3_free(err);
  return false;
}

// Returns twelve SELECT bodies, one for each view from kNodeCodes to kEdgesFromTo and in that
// order, because createAll pairs them with names by position. Nothing is run here.
std::vector<std::string> viewBodies(const std::vector<std::string> &n) {
  // Quoted identifiers for use after FROM and JOIN. FR names a view, not a table: the surfaces are
  // put together from the polygons that faces_resolved yields. SpatialIndex instead takes the
  // table name as a value, hence lit there.
  const std::string N = id(n[kNodes]), E = id(n[kEdges]), F = id(n[kFaces]), FE = id(n[kFacesEdges]),
                    C = id(n[kCurves]), S = id(n[kSurfaces]), FR = id(n[kFacesResolved]);
  // The check views list problems, so no rows means none found. Self joins on <> report a pair
  // twice, as (1, 2) and (2, 1). INTERSECT makes a node dangling only if it neither starts nor
  // ends an edge, and an edge only if no face and no curve uses it. The last body joins four
  // checks with UNION, which drops equal rows: an edge with both ends unresolved shows once, since
  // both rows hold its id, two NULLs and the same cause. LEFT JOIN keeps faces, curves and
  // surfaces whose parts are missing.
  return {
      "SELECT node_code AS node_code, Count(node_id) AS count FROM " + N + " GROUP BY node_code HAVING count > 1",
      "SELECT n1.node_id AS node1_id, n1.node_code AS node1_code, n2.node_id AS node2_id, n2.node_code AS node2_code "
      "FROM " +
          N + " AS n1 JOIN " + N +
          " AS n2 ON (n1.node_id <> n2.node_id AND "
          "ST_Equals(n1.Geometry, n2.Geometry) = 1 AND n2.node_id IN (SELECT ROWID FROM SpatialIndex WHERE "
          "f_table_name = " +
          lit(n[kNodes]) + " AND search_frame = n1.Geometry))",
      "SELECT edge_code AS edge_code, Count(edge_id) AS count FROM " + E + " GROUP BY edge_code HAVING count > 1",
      "SELECT e1.edge_id AS edge1_id, e1.edge_code AS edge1_code, e2.edge_id AS edge2_id, e2.edge_code AS edge2_code "
      "FROM " +
          E + " AS e1 JOIN " + E +
          " AS e2 ON (e1.edge_id <> e2.edge_id AND "
          "NOT (e1.node_from_code = e2.node_from_code AND e1.node_to_code = e2.node_to_code) AND "
          "ST_Crosses(e1.Geometry, e2.Geometry) = 1 AND e2.edge_id IN (SELECT ROWID FROM SpatialIndex WHERE "
          "f_table_name = " +
          lit(n[kEdges]) + " AND search_frame = e1.Geometry))",
      "SELECT e.edge_id AS edge_id, n.node_id AS node_id FROM " + E + " AS e, " + N +
          " AS n WHERE "
          "ST_Intersects(e.Geometry, n.Geometry) AND ST_Equals(ST_StartPoint(e.Geometry), n.Geometry) = 0 AND "
          "ST_Equals(ST_EndPoint(e.Geometry), n.Geometry) = 0 AND n.ROWID IN (SELECT ROWID FROM SpatialIndex WHERE "
          "f_table_name = " +
          lit(n[kNodes]) + " AND search_frame = e.Geometry)",
      "SELECT face_code AS face_code, Count(face_id) AS count FROM " + F + " GROUP BY face_code HAVING count > 1",
      "SELECT f.face_id AS face_id, f.face_code AS face_code, ST_Polygonize(e.Geometry) AS Geometry FROM " + F +
          " AS f LEFT JOIN " + FE + " AS fe ON (fe.face_id = f.face_id) LEFT JOIN " + E +
          " AS e ON (e.edge_code = fe.edge_code) GROUP BY f.face_id",
      "SELECT c.curve_id AS curve_id, CastToMultiLinestring(ST_Collect(e.Geometry)) AS Geometry FROM " + C +
          " AS c LEFT JOIN " + E + " AS e ON (e.edge_code = c.edge_code) GROUP BY c.curve_id",
      "SELECT s.surface_id AS surface_id, CastToMultipolygon(ST_UnaryUnion(ST_Collect(f.Geometry))) AS Geometry "
      "FROM " +
          S + " AS s LEFT JOIN " + FR + " AS f ON (f.face_code = s.face_code) GROUP BY s.surface_id",
      "SELECT n.node_id AS node_id FROM " + N + " AS n LEFT JOIN " + E +
          " AS e ON (n.node_code = e.node_from_code) WHERE e.edge_id IS NULL INTERSECT SELECT n.node_id AS node_id FROM " +
          N + " AS n LEFT JOIN " + E + " AS e ON (n.node_code = e.node_to_code) WHERE e.edge_id IS NULL",
      "SELECT e.edge_id AS edge_id FROM " + E + " AS e LEFT JOIN " + FE +
          " AS f ON (e.edge_code = f.edge_code) WHERE f.edge_code IS NULL INTERSECT SELECT e.edge_id AS edge_id FROM " +
          E + " AS e LEFT JOIN " + C + " AS c ON (e.edge_code = c.edge_code) WHERE c.edge_code IS NULL",
      "SELECT e.edge_id AS edge_id, n.node_id AS node_id, n.node_code AS node_code, 'Mismatching coords' AS "
      "error_cause FROM " +
          E + " AS e JOIN " + N +
          " AS n ON (e.node_from_code = n.node_code) WHERE "
          "ST_Equals(ST_StartPoint(e.Geometry), n.Geometry) = 0 UNION SELECT e.edge_id AS edge_id, n.node_id AS node_id, "
          "n.node_code AS node_code, 'Mismatching coords' AS error_cause FROM " +
          E + " AS e JOIN " + N +
          " AS n ON (e.node_to_code = n.node_code) WHERE ST_Equals(ST_EndPoint(e.Geometry), n.Geometry) = 0 UNION "
          "SELECT e.edge_id AS edge_id, n.node_id AS node_id, n.node_code AS node_code, 'Unresolved Node reference' AS "
          "error_cause FROM " +
          E + " AS e LEFT JOIN " + N +
          " AS n ON (e.node_from_code = n.node_code) WHERE "
          "n.node_id IS NULL UNION SELECT e.edge_id AS edge_id, n.node_id AS node_id, n.node_code AS node_code, "
          "'Unresolved Node reference' AS error_cause FROM " +
          E + " AS e LEFT JOIN " + N + " AS n ON (e.node_to_code = n.node_code) WHERE n.node_id IS NULL"};
}

// Creates everything in dependency order and stops at the first failure with false. Tables already
// made are not dropped here; the caller's savepoint takes them back. n must hold all 18 names in
// enum order. Running out of memory while making a name or literal throws instead of returning
// false.
bool createAll(sqlite3 *db, const std::vector<std::string> &n, bool haveMaster, int srid, const std::string &dims) {
  // topology_master is shared by every prefix, one row each, so it is created only when the caller
  // did not find it.
  if (!haveMaster) {
    std::string sql = "CREATE TABLE topology_master (\n";
    const char *const cols[] = {"nodes",
                                "edges",
                                "faces",
                                "faces_edges",
                                "curves",
                                "surfaces",
                                "check_node_ids",
                                "check_node_geoms",
                                "check_edge_ids",
                                "check_edge_geoms",
                                "check_edge_node_geoms",
                                "check_face_ids",
                                "faces_resolved",
                                "curves_resolved",
                                "surfaces_resolved",
                                "dangling_nodes",
                                "dangling_edges",
                                "check_edges_from_to",
                                "coord_dimension"};
    // Each column line ends with a comma because the srid column and the constraint always follow.
    // The reference to spatial_ref_sys is checked only when foreign keys are enforced on the
    // connection.
    for (const char *c : cols) sql += std::string(c) + " TEXT NOT NULL,\n";
    sql += "srid INTEGER NOT NULL,\nCONSTRAINT fk_topo_master FOREIGN KEY (srid) REFERENCES spatial_ref_sys (srid))";
    char *err = nullptr;
    if (quorvex::metadata::adminExec(db, sql.c_str(), &err) != SQLITE_OK) {
      quorvex::logMessage("CREATE TABLE 'topology_master' error: %s\n", err != nullptr ? err : sqlite3_errmsg(db));
      sqlite3_free(err);
      return false;
    }
  }
  // The table must exist before this is called. The spatial index is not just for speed: the views
  // that compare nodes and edges search through SpatialIndex for these tables.
  auto geometry = [&](const std::string &table, const char *type) {
    return quorvex::metadata::addGeometryColumn(db, table.c_str(), "Geometry", srid, type, dims.c_str(), true) == 1 &&
           quorvex::metadata::createSpatialIndex(db, table.c_str(), "Geometry") == 1;
  };
  // format holds a single %s for the table's name: "idx_%s_code" with topo_nodes gives
  // idx_topo_nodes_code. The index name is quoted as a whole, while column is put in bare and so
  // must be a plain literal.
  auto index = [&](const std::string &table, const char *format, const char *column) {
    char *name = sqlite3_mprintf(format, table.c_str());
    if (name == nullptr) throw std::bad_alloc();
    const std::string sql = "CREATE INDEX " + id(name) + " ON " + id(table) + " (" + column + ")";
    sqlite3_free(name);
    // The column is put in now and two %s remain for run: "Create Index '%s'('node_code') error:
    // %s". The first one takes the table's name, not the index's.
    const std::string message = std::string("Create Index '%s'('") + column + "') error: %s\n";
    return run(db, sql, message.c_str(), table);
  };
  const char *kTable = "CREATE TABLE '%s' error: %s\n";
  // The || chain stops at the first step that fails. The order matters, as the geometry column and
  // the index are both added to a table that must be there already.
  if (!run(db, "CREATE TABLE " + id(n[kNodes]) + " (\nnode_id INTEGER PRIMARY KEY AUTOINCREMENT,\nnode_code TEXT)",
           kTable, n[kNodes]) ||
      !geometry(n[kNodes], "POINT") || !index(n[kNodes], "idx_%s_code", "node_code"))
    return false;
  // Edges point to nodes by code, without a foreign key, so they can be loaded before their nodes;
  // the edges_check_from_to view reports codes that lead nowhere. The three indexes serve the
  // joins on edge_code, node_from_code and node_to_code in the views.
  if (!run(db,
           "CREATE TABLE " + id(n[kEdges]) +
               " (\nedge_id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               "node_from_code TEXT,\nnode_to_code TEXT,\nedge_code TEXT)",
           kTable, n[kEdges]) ||
      !geometry(n[kEdges], "LINESTRING") || !index(n[kEdges], "idx_%s_code", "edge_code") ||
      !index(n[kEdges], "idx_%s_from", "node_from_code") || !index(n[kEdges], "idx_%s_to", "node_to_code"))
    return false;
  // Faces have no geometry column. Their polygons are built from edges by faces_resolved each time
  // it is read.
  if (!run(db, "CREATE TABLE " + id(n[kFaces]) + " (\nface_id INTEGER PRIMARY KEY AUTOINCREMENT,\nface_code TEXT)",
           kTable, n[kFaces]) ||
      !index(n[kFaces], "idx_%s_code", "face_code"))
    return false;
  // The key lets an edge appear once per face, while the same edge may belong to several faces.
  // Only face_id is a foreign key; edge_code is matched by the views alone.
  if (!run(db,
           "CREATE TABLE " + id(n[kFacesEdges]) +
               " (\nface_id INTEGER NOT NULL,\nedge_code TEXT NOT NULL,\n"
               "orientation TEXT,\nCONSTRAINT pk_faces_edges PRIMARY KEY (face_id, edge_code),\n"
               "CONSTRAINT fk_faces_edges FOREIGN KEY (face_id) REFERENCES " +
               id(n[kFaces]) + " (face_id))",
           kTable, n[kFacesEdges]) ||
      !index(n[kFacesEdges], "idx_%s_edge", "edge_code"))
    return false;
  // A curve has no row of its own: it is the set of rows sharing a curve_id, so a curve of three
  // edges takes three rows. That is why curve_id alone is not the key.
  if (!run(db,
           "CREATE TABLE " + id(n[kCurves]) +
               " (\ncurve_id INTEGER NOT NULL,\nedge_code TEXT NOT NULL,\n"
               "orientation TEXT,\nCONSTRAINT pk_curves PRIMARY KEY (curve_id, edge_code))",
           kTable, n[kCurves]) ||
      !index(n[kCurves], "idx_%s_edge", "edge_code"))
    return false;
  // Built like the curves table, with face codes as the parts: rows sharing a surface_id make up
  // one surface.
  if (!run(db,
           "CREATE TABLE " + id(n[kSurfaces]) +
               " (\nsurface_id INTEGER NOT NULL,\nface_code TEXT NOT NULL,\n"
               "orientation TEXT,\nCONSTRAINT pk_surfaces PRIMARY KEY (surface_id, face_code))",
           kTable, n[kSurfaces]) ||
      !index(n[kSurfaces], "idx_%s_face", "face_code"))
    return false;
  const std::vector<std::string> views = viewBodies(n);
  // Body v belongs to name kNodeCodes + v, so v = 0 gives position 6 and v = 11 gives 17, the last
  // name. A thirteenth body would read past the end of n.
  for (size_t v = 0; v < views.size(); v++)
    if (!run(db, "CREATE VIEW " + id(n[kNodeCodes + v]) + " AS " + views[v], "CREATE VIEW '%s' error: %s\n",
             n[kNodeCodes + v]))
      return false;
  std::string insert =
      "INSERT INTO topology_master (nodes, edges, faces, faces_edges, curves, surfaces, check_node_ids, "
      "check_node_geoms, check_edge_ids, check_edge_geoms, check_edge_node_geoms, check_face_ids, faces_resolved, "
      "curves_resolved, surfaces_resolved, dangling_nodes, dangling_edges, check_edges_from_to, coord_dimension, srid) "
      "VALUES (";
  // The 18 names fill the first 18 columns by position, then come dims and srid, making 20 values
  // for 20 columns. lit quotes the names as text.
  for (const std::string &name : n) insert += lit(name) + ", ";
  insert += lit(dims) + ", " + std::to_string(srid) + ")";
  char *err = nullptr;
  // The row goes in last, after the tables and views it names have been created.
  if (quorvex::metadata::adminExec(db, insert.c_str(), &err) != SQLITE_OK) {
    quorvex::logMessage("INSERT INTO 'topology_master' error: %s\n", err != nullptr ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return false;
  }
  return true;
}

}  // namespace

// Takes (srid, dimension) or (prefix, srid, dimension) and answers 1 or 0. Each refused argument
// is logged and answered with 0, not raised as an SQL error. Arguments are checked first, then
// clashing names, and only then is anything written.
static void fnct_CreateTopologyTables(sqlite3_context *context, int argc, sqlite3_value **argv) {
  std::string prefix = "topo_";
  int at = 0;
  if (argc == 3) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
      quorvex::logMessage("CreateTopologyTables() error: argument 1 [table_prefix] is not of the String type\n");
      sqlite3_result_int(context, 0);
      return;
    }
    prefix = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    // With a prefix the remaining arguments move up by one. at is the position of the SRID, and
    // the dimension follows at at + 1; the messages count from 1.
    at = 1;
  }
  // The stored type is tested and nothing is converted, so the text '4326' is refused although it
  // looks like a number.
  if (sqlite3_value_type(argv[at]) != SQLITE_INTEGER) {
    quorvex::logMessage("CreateTopologyTables() error: argument %d [SRID] is not of the Integer type\n", at + 1);
    sqlite3_result_int(context, 0);
    return;
  }
  const int srid = sqlite3_value_int(argv[at]);
  std::string dims;
  sqlite3_value *d = argv[at + 1];
  if (sqlite3_value_type(d) == SQLITE_INTEGER) {
    // Read as 64 bits so that a large value is not cut down to a valid one: 4294967298 would turn
    // into 2 in 32 bits and pass as XY.
    const sqlite3_int64 v = sqlite3_value_int64(d);
    if (v == 2) dims = "XY";
    if (v == 3) dims = "XYZ";
  } else if (sqlite3_value_type(d) == SQLITE_TEXT) {
    const char *t = reinterpret_cast<const char *>(sqlite3_value_text(d));
    // Case is ignored, and dims always gets the uppercase spelling, which is what is stored in
    // coord_dimension.
    if (sqlite3_stricmp(t, "XY") == 0) dims = "XY";
    if (sqlite3_stricmp(t, "XYZ") == 0) dims = "XYZ";
  } else {
    quorvex::logMessage("CreateTopologyTables() error: argument %d [dimension] is not of the Integer or Text type\n",
                        at + 2);
    sqlite3_result_int(context, 0);
    return;
  }
  // dims is still empty when the type was right but the value was not, such as 4 or 'XYM'.
  if (dims.empty()) {
    quorvex::logMessage("CreateTopologyTables() error: [dimension] ILLEGAL VALUE\n");
    sqlite3_result_int(context, 0);
    return;
  }
  // Zero and negative numbers are refused, so a topology cannot be made with an SRID of 0 or -1.
  if (srid <= 0) {
    quorvex::logMessage("CreateTopologyTables() error: [SRID] ILLEGAL VALUE\n");
    sqlite3_result_int(context, 0);
    return;
  }
  sqlite3 *db = sqlite3_context_db_handle(context);
  // An exception reaches the registration's wrapper, which answers it (the savepoint undoes
  // the work on the way).
  {
    std::vector<std::string> names;
    // Keeps the enum's order, so names[kNodes] and its neighbours can be used as indexes below.
    for (const char *suffix : kSuffixes) names.push_back(prefix + suffix);
    const bool haveMaster = exists(db, "table", "topology_master");
    // The order only decides which clash is reported first. These checks run before the savepoint
    // opens, so a refusal here has written nothing. They look for tables under the table names and
    // views under the view names; a view that holds a table's name is met later, when CREATE TABLE
    // fails.
    const int tableOrder[] = {kCurves, kSurfaces, kNodes, kEdges, kFaces, kFacesEdges};
    for (int t : tableOrder)
      if (exists(db, "table", names[t])) {
        quorvex::logMessage("CreateTopologyTables() error: table '%s' already exists\n", names[t].c_str());
        sqlite3_result_int(context, 0);
        return;
      }
    // Walks positions 6 to 17, the views. The message says table for these as well.
    for (int v = kNodeCodes; v < kNameCount; v++)
      if (exists(db, "view", names[v])) {
        quorvex::logMessage("CreateTopologyTables() error: table '%s' already exists\n", names[v].c_str());
        sqlite3_result_int(context, 0);
        return;
      }
    // Everything or nothing: a step that fails takes the tables made before it along.
    quorvex::metadata::AdminSavepoint savepoint(db);
    // The journal's event is written inside it too: a failure there undoes the call rather than
    // fail it after the commit.
    if (!savepoint.active() || !createAll(db, names, haveMaster, srid, dims)) {
      // Leaving without commit lets the savepoint undo whatever createAll had done.
      sqlite3_result_int(context, 0);
      return;
    }
    quorvex::metadata::recordHistoryEvent(db, "*** TOPOLOGY ***", nullptr, "Topology tables successfully created");
    // Success is reported only when the commit itself succeeds.
    sqlite3_result_int(context, savepoint.commit() ? 1 : 0);
  }
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// SQLite picks a function by name and argument count, so each form needs its own row. Both lead to
// the same function, which tells them apart by argc and relies on getting either 2 or 3 arguments.
constexpr SqlRegistration kTopologyRows[] = {
    scalarRow("CreateTopologyTables", 2, fnct_CreateTopologyTables, DIRECT),
    scalarRow("CreateTopologyTables", 3, fnct_CreateTopologyTables, DIRECT),
};

}  // namespace

// constinit makes the compiler insist on constant initialization, so the block is ready before any
// start-up code that might read it.
constinit const SqlRowBlock kTopologyBlock = rowBlock<kTopologyRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
