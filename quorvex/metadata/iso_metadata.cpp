// ISO metadata documents with their extents, and the references that tie them to tables,
// columns and rows.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/metadata/coverage_tables_internal.h"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace quorvex::metadata {
namespace {

// Creates the ISO_metadata and ISO_metadata_reference tables with their triggers, indexes and
// view, and gives SQL the functions that create them, look a document up and store one. isoSteps
// builds an ordered list of SQL statements, and createIsoMetadataTables runs it inside one
// savepoint, adding the geometry column right after the first statement. Storing a document writes
// only its scope and bytes; the triggers then check them and fill fileId, parentId and geometry
// from the document. Those triggers call GetIsoMetadataId in turn, so its return values are part
// of the schema's logic. Row 0 is the default document that references point at until they are
// given another, and the list inserts it last.
struct Step {
  std::string sql;
  // A printf format handed to logMessage with SQLite's error text as its one argument, so it must
  // hold exactly one %s.
  const char *message;
};

// The quotes are doubled because raise() pastes this text inside a single-quoted SQL string; a
// single one would end that string early and break the CREATE TRIGGER. The names must stay the
// same as those in kScopes, which does the actual test.
const char kScopeTail[] =
    "md_scope must be one of ''undefined'' | ''fieldSession'' | ''collectionSession'' | ''series'' | ''dataset'' | "
    "''featureType'' | ''feature'' | ''attributeType'' | ''attribute'' | ''tile'' | ''model'' | ''catalogue'' | "
    "''schema'' | ''taxonomy'' | ''software'' | ''service'' | ''collectionHardware'' | ''nonGeographicDataset'' | "
    "''dimensionGroup''";
// The same names as SQL literals for the IN list of the md_scope triggers. A new scope has to be
// added here to be accepted and in kScopeTail to be reported.
const char kScopes[] =
    "'undefined','fieldSession','collectionSession','series','dataset','featureType','feature','attributeType',"
    "'attribute','tile','model','catalogue','schema','taxonomy','software','service','collectionHardware',"
    "'nonGeographicDataset','dimensionGroup'";

// Builds one statement of a trigger body. RAISE is evaluated only when the WHERE condition is
// true; a condition that comes out as NULL raises nothing. The parts are joined without quoting,
// so the caller doubles quotes in tail. With kind ABORT, verb insert, table T, tail x and where c
// it gives: SELECT RAISE(ABORT,'insert on T violates constraint: x') WHERE c;
std::string raise(const char *kind, const std::string &verb, const std::string &table, const std::string &tail,
                  const std::string &where) {
  return std::string("SELECT RAISE(") + kind + ",'" + verb + " on " + table + " violates constraint: " + tail +
         "')\nWHERE " + where + ";\n";
}

// END follows the body directly, so each statement in body must already end with a semicolon and a
// line break, as those from raise() do.
std::string trigger(const std::string &name, const std::string &timing, const std::string &body) {
  return "CREATE TRIGGER '" + name + "'\n" + timing + "\nFOR EACH ROW BEGIN\n" + body + "END";
}

// The order counts: createIsoMetadataTables adds the geometry column after index 0, so the CREATE
// TABLE of ISO_metadata must stay first, and the default row needs all the rest in place. relaxed
// leaves out only the schema validation check.
std::vector<Step> isoSteps(bool relaxed) {
  std::vector<Step> s;
  s.push_back(
      {"CREATE TABLE ISO_metadata (\n"
       "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
       "md_scope TEXT NOT NULL DEFAULT 'dataset',\n"
       "metadata BLOB NOT NULL DEFAULT (zeroblob(4)),\n"
       "fileId TEXT,\n"
       "parentId TEXT)",
       "CREATE TABLE 'ISO_metadata' error: %s\n"});
  // (the geometry column and its index come between these two steps, through C)
  const char *tm = "table ISO_metadata";
  // The update form names its column, so it runs only for an UPDATE that sets md_scope; the update
  // of fileId, parentId and geometry made by the triggers below passes it by. ROLLBACK ends the
  // caller's whole transaction, where ABORT undoes just the failing statement.
  for (const bool ins : {true, false}) {
    const std::string verb = ins ? "insert" : "update";
    s.push_back(
        {trigger(std::string("ISO_metadata_md_scope_") + verb,
                 ins ? "BEFORE INSERT ON 'ISO_metadata'" : "BEFORE UPDATE OF 'md_scope' ON 'ISO_metadata'",
                 raise("ROLLBACK", verb, tm, kScopeTail, std::string("NOT(NEW.md_scope IN (") + kScopes + "))")),
         "SQL error: %s\n"});
  }
  // The identifiers and the extent come from the document; a document without a parent
  // points its references at the default row.
  const std::string ids =
      "UPDATE ISO_metadata SET fileId = XB_GetFileId(NEW.metadata), parentId = XB_GetParentId(NEW.metadata), "
      "geometry = XB_GetGeometry(NEW.metadata) WHERE id = NEW.id;\n"
      "UPDATE ISO_metadata_reference SET md_parent_id = max(GetIsoMetadataId(NEW.parentId), 0) WHERE md_file_id = "
      "NEW.id;\n";
  // The UPDATE inside this trigger fires the update triggers of the same table, so a freshly
  // inserted document passes through them as well. max() is needed because GetIsoMetadataId
  // answers -1 for a NULL parentId and 0 for an unknown one: max(-1, 0) is 0, the default row,
  // while a parent found as 12 stays 12.
  s.push_back(
      {trigger("ISO_metadata_fileIdentifier_insert", "AFTER INSERT ON 'ISO_metadata'", ids), "SQL error: %s\n"});
  // This trigger updates the table it watches. It does not fire itself again as long as SQLite's
  // recursive_triggers setting is off, which is the default.
  s.push_back(
      {trigger("ISO_metadata_fileIdentifier_update", "AFTER UPDATE ON 'ISO_metadata'", ids), "SQL error: %s\n"});
  // IS NOT 1 makes a NULL answer count as invalid too, where <> 1 would let it through. Row 0 is
  // exempt because its metadata is the four zero bytes of the column default and not a document.
  // The update form names no column, so it also runs when the fileIdentifier triggers write their
  // values back.
  for (const bool ins : {true, false}) {
    const std::string verb = ins ? "insert" : "update";
    std::string body = raise("ABORT", verb, "ISO_metadata", "not a valid ISO Metadata XML",
                             "XB_IsIsoMetadata(NEW.metadata) IS NOT 1 AND NEW.id <> 0");
    if (!relaxed)
      body += raise("ABORT", verb, "ISO_metadata", "not an XML Schema Validated ISO Metadata",
                    "XB_IsSchemaValidated(NEW.metadata) IS NOT 1 AND NEW.id <> 0");
    s.push_back({trigger("ISO_metadata_" + verb,
                         ins ? "BEFORE INSERT ON 'ISO_metadata'" : "BEFORE UPDATE ON 'ISO_metadata'", body),
                 "SQL error: %s\n"});
  }
  // Allows one row per file identifier, which is what lets getIsoMetadataId and
  // registerIsoMetadata treat it as a key. SQLite lets any number of NULLs into a unique index, so
  // documents without an identifier can coexist.
  s.push_back({"CREATE UNIQUE INDEX idx_ISO_metadata_ids ON ISO_metadata (fileId)",
               "Create Index 'idx_ISO_metadata_ids' error: %s\n"});
  s.push_back({"CREATE INDEX idx_ISO_metadata_parents ON ISO_metadata (parentId)",
               "Create Index 'idx_ISO_metadata_parents' error: %s\n"});

  // Both ids default to 0, the row inserted by the last step, so a reference written without them
  // still meets its foreign keys. SQLite enforces those only while the connection has foreign_keys
  // on. CURRENT_TIMESTAMP has whole seconds, so the default timestamp ends in .000Z and fits the
  // pattern tested below.
  s.push_back(
      {"CREATE TABLE ISO_metadata_reference (\n"
       "reference_scope TEXT NOT NULL DEFAULT 'table',\n"
       "table_name TEXT NOT NULL DEFAULT 'undefined',\n"
       "column_name TEXT NOT NULL DEFAULT 'undefined',\n"
       "row_id_value INTEGER NOT NULL DEFAULT 0,\n"
       "timestamp TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ',CURRENT_TIMESTAMP)),\n"
       "md_file_id INTEGER NOT NULL DEFAULT 0,\n"
       "md_parent_id INTEGER NOT NULL DEFAULT 0,\n"
       "CONSTRAINT fk_isometa_mfi FOREIGN KEY (md_file_id) REFERENCES ISO_metadata(id),\n"
       "CONSTRAINT fk_isometa_mpi FOREIGN KEY (md_parent_id) REFERENCES ISO_metadata(id))",
       "CREATE TABLE 'ISO_metadata_reference' error: %s\n"});
  const std::string tr = "table ISO_metadata_reference";
  const char *ts_tail = "timestamp must be a valid time in ISO 8601 ''yyyy-mm-ddThh:mm:ss.cccZ'' form";
  // The two tests complete each other: GLOB fixes the shape, with exactly three digits after the
  // point, but lets month 13 or hour 29 through; strftime gives NULL for those, and the row is
  // refused.
  const char *ts_where =
      "NOT (NEW.timestamp GLOB '[1-2][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9].[0-9][0-9]"
      "[0-9]Z' AND strftime('%s', NEW.timestamp) NOT NULL)";
  for (const bool ins : {true, false}) {
    const std::string verb = ins ? "insert" : "update";
    const std::string on = " ON 'ISO_metadata_reference'";
    s.push_back({trigger("ISO_metadata_reference_scope_" + verb,
                         ins ? "BEFORE INSERT" + on : "BEFORE UPDATE OF 'reference_scope'" + on,
                         raise("ROLLBACK", verb, tr,
                               std::string(ins ? "reference_scope" : "referrence_scope") +
                                   " must be one of ''table'' | ''column'' | ''row'' | ''row/col''",
                               "NOT NEW.reference_scope IN ('table','column','row','row/col')")),
                 "SQL error: %s\n"});
  }
  // The column default 'undefined' is tested like any other value, so an insert has to name a
  // registered table unless one of that very name is registered.
  for (const bool ins : {true, false}) {
    const std::string verb = ins ? "insert" : "update";
    s.push_back({trigger("ISO_metadata_reference_table_name_" + verb,
                         ins ? "BEFORE INSERT ON 'ISO_metadata_reference'"
                             : "BEFORE UPDATE OF 'table_name' ON 'ISO_metadata_reference'",
                         raise("ROLLBACK", verb, tr, "table_name must be the name of a table in geometry_columns",
                               "NOT NEW.table_name IN (SELECT f_table_name AS table_name FROM geometry_columns)")),
                 "SQL error: %s\n"});
  }
  // Scopes 'row' and 'row/col' may carry any row id. For 'table' and 'column' the value 0 stands
  // for no row, which is also the column default.
  for (const bool ins : {true, false}) {
    const std::string verb = ins ? "insert" : "update";
    s.push_back(
        {trigger("ISO_metadata_reference_row_id_value_" + verb,
                 ins ? "BEFORE INSERT ON 'ISO_metadata_reference'"
                     : "BEFORE UPDATE OF 'row_id_value' ON 'ISO_metadata_reference'",
                 raise("ROLLBACK", verb, tr, "row_id_value must be 0 when reference_scope is ''table'' or ''column''",
                       "NEW.reference_scope IN ('table','column') AND NEW.row_id_value <> 0")),
         "SQL error: %s\n"});
  }
  for (const bool ins : {true, false}) {
    const std::string verb = ins ? "insert" : "update";
    s.push_back({trigger("ISO_metadata_reference_timestamp_" + verb,
                         ins ? "BEFORE INSERT ON 'ISO_metadata_reference'"
                             : "BEFORE UPDATE OF 'timestamp' ON 'ISO_metadata_reference'",
                         raise("ROLLBACK", verb, tr, ts_tail, ts_where)),
                 "SQL error: %s\n"});
  }
  // Serves the fileIdentifier triggers, which look for references by md_file_id each time a
  // document is written.
  s.push_back({"CREATE INDEX idx_ISO_metadata_reference_ids ON ISO_metadata_reference (md_file_id)",
               "Create Index 'idx_ISO_metadata_reference_ids' error: %s\n"});
  s.push_back({"CREATE INDEX idx_ISO_metadata_reference_parents ON ISO_metadata_reference (md_parent_id)",
               "Create Index 'idx_ISO_metadata_reference_parents' error: %s\n"});
  // Title, abstract, schema URI and validity are not stored; they are worked out from the document
  // each time the view is read.
  s.push_back(
      {"CREATE VIEW ISO_metadata_view AS\n"
       "SELECT id AS id, md_scope AS md_scope, XB_GetTitle(metadata) AS title, XB_GetAbstract(metadata) AS "
       "abstract, geometry AS geometry, fileId AS fileIdentifier, parentId AS parentIdentifier, metadata AS "
       "metadata, XB_IsSchemaValidated(metadata) AS schema_validated, XB_GetSchemaURI(metadata) AS "
       "metadata_schema_URI\nFROM ISO_metadata",
       "CREATE VIEW 'ISO_metadata_view' error: %s\n"});
  // Passes the triggers created above because 'undefined' is an allowed scope and id 0 is exempt
  // from the document checks. Ids that SQLite generates afterwards start at 1.
  s.push_back({"INSERT INTO ISO_metadata (id, md_scope) VALUES (0, 'undefined')",
               "Insert default 'undefined' ISO_metadata row - error: %s\n"});
  return s;
}

// Returns 1 when everything was created and 0 otherwise, with the reason logged. A second call on
// the same database returns 0, since the objects exist.
int createIsoMetadataTables(sqlite3 *db, bool relaxed) {
  const std::pair<const char *, const char *> existing[] = {{"table", "ISO_metadata"},
                                                            {"table", "ISO_metadata_reference"},
                                                            {"view", "ISO_metadata_view"}};
  // Tested before the savepoint is opened, so this exit leaves the database untouched. Any one of
  // the three names is enough to refuse.
  for (const auto &[type, name] : existing)
    if (masterObjectExists(db, type, name)) {
      quorvex::logMessage("CreateIsoMetadataTables() error: table '%s' already exists\n", name);
      return 0;
    }
  // Everything or nothing: a step that fails takes the objects made before it along.
  AdminSavepoint savepoint(db);
  if (!savepoint.active()) {
    quorvex::logMessage("CreateIsoMetadataTables() error: %s\n", sqlite3_errmsg(db));
    return 0;
  }
  const std::vector<Step> steps = isoSteps(relaxed);
  for (size_t i = 0; i < steps.size(); i++) {
    char *err = nullptr;
    if (quorvex::metadata::adminExec(db, steps[i].sql.c_str(), &err) != SQLITE_OK) {
      // The text in err comes from SQLite's allocator and is released with sqlite3_free, which
      // accepts NULL; without it the connection's last message is logged.
      quorvex::logMessage(steps[i].message, err ? err : sqlite3_errmsg(db));
      sqlite3_free(err);
      return 0;
    }
    // Must happen after the first step, which makes the table, and before the last one, whose
    // insert fires a trigger that sets geometry.
    if (i == 0 && (addGeometryColumn(db, "ISO_metadata", "geometry", 4326, "MULTIPOLYGON", "XY", false) != 1 ||
                   createSpatialIndex(db, "ISO_metadata", "geometry") != 1)) {
      quorvex::logMessage("CreateIsoMetadataTables() error: the geometry column of 'ISO_metadata' was not added\n");
      return 0;
    }
  }
  // The journal's event inside the savepoint: a failure there undoes the call.
  recordHistoryEvent(db, "*** ISO Metadata ***", nullptr, "ISO Metadata tables successfully created");
  // The new objects stay only if the commit succeeds, so its failure is reported as 0 like that of
  // a step.
  return savepoint.commit() ? 1 : 0;
}

// 1 and the id when exactly one document has that file identifier; 0 otherwise.
int getIsoMetadataId(sqlite3 *db, const char *file_id, sqlite3_int64 *id) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id FROM ISO_metadata WHERE fileId = ?", -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("getIsoMetadataId: \"%s\"\n", sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return 0;
  }
  sqlite3_bind_text(stmt, 1, file_id, -1, SQLITE_TRANSIENT);
  int rows = 0;
  // *id is written for each row found, even if the result is then 0, so a caller may use it only
  // after a 1.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows++;
    *id = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return rows == 1 ? 1 : 0;
}

// Updates the document when id or file_id finds a row, and inserts it otherwise. A negative id and
// a null file_id mean not given. With id 7, row 7 is updated if it exists, or else created as 7.
// An unknown file_id leaves id at -1, so a new id is generated; the row's fileId then comes from
// the document through the trigger, not from this argument.
int registerIsoMetadata(sqlite3 *db, const char *scope, const void *doc, int doc_size, sqlite3_int64 id,
                        const char *file_id) {
  bool exists = false;
  // Runs a one-parameter query and, on a match, sets exists and replaces id with the row's id,
  // which the UPDATE later binds. Finding no row is a success: false means only that the query
  // itself failed.
  auto lookup = [&](const char *sql, auto bind) -> bool {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      quorvex::logMessage("registerIsoMetadata: \"%s\"\n", sqlite3_errmsg(db));
      sqlite3_finalize(stmt);
      return false;
    }
    bind(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      exists = true;
      id = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    // Finalizing a failed statement keeps its error as the connection's last one, so the message
    // is still right here.
    if (rc != SQLITE_DONE) quorvex::logMessage("registerIsoMetadata() error: \"%s\"\n", sqlite3_errmsg(db));
    return rc == SQLITE_DONE;
  };
  if (id >= 0 &&
      !lookup("SELECT id FROM ISO_metadata WHERE id = ?", [&](sqlite3_stmt *s) { sqlite3_bind_int64(s, 1, id); }))
    return 0;
  if (file_id != nullptr && !lookup("SELECT id FROM ISO_metadata WHERE fileId = ?",
                                    [&](sqlite3_stmt *s) { sqlite3_bind_text(s, 1, file_id, -1, SQLITE_TRANSIENT); }))
    return 0;
  // The placeholders come in a different order in the two statements: the id is third in the
  // UPDATE and first in the INSERT. The binds below must follow.
  const char *sql = exists ? "UPDATE ISO_metadata SET md_scope = ?, metadata = ? WHERE id = ?"
                           : "INSERT INTO ISO_metadata (id, md_scope, metadata) VALUES (?, ?, ?)";
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("registerIsoMetadata: \"%s\"\n", sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return 0;
  }
  if (exists) {
    sqlite3_bind_text(stmt, 1, scope, -1, SQLITE_TRANSIENT);
    // For an empty blob SQLite hands out a null pointer, which binds as NULL, and the NOT NULL
    // metadata column does not accept that.
    sqlite3_bind_blob(stmt, 2, doc, doc_size, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, id);
  } else {
    // A NULL for an INTEGER PRIMARY KEY makes SQLite generate the id. Binding the -1 itself would
    // store a row with id -1.
    if (id >= 0)
      sqlite3_bind_int64(stmt, 1, id);
    else
      sqlite3_bind_null(stmt, 1);
    sqlite3_bind_text(stmt, 2, scope, -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 3, doc, doc_size, SQLITE_TRANSIENT);
  }
  // The triggers run within this step, so a refused scope or document shows up here as an error,
  // with the RAISE text as the message logged below.
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return 1;
  quorvex::logMessage("registerIsoMetadata() error: \"%s\"\n", sqlite3_errmsg(db));
  return 0;
}

}  // namespace
}  // namespace quorvex::metadata

namespace quorvex::metadata {

// SQL answers: 1 created, 0 failed, -1 when the argument is not an integer. Without an argument,
// or with 0, the schema validation triggers are included.
static void fnct_CreateIsoMetadataTables(sqlite3_context *context, int argc, sqlite3_value **argv) {
  bool relaxed = false;
  if (argc == 1) {
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return sqlite3_result_int(context, -1);
    relaxed = sqlite3_value_int(argv[0]) != 0;
  }
  sqlite3 *db = sqlite3_context_db_handle(context);
  try {
    sqlite3_result_int(context, quorvex::metadata::createIsoMetadataTables(db, relaxed) ? 1 : 0);
  } catch (const std::bad_alloc &) {
    sqlite3_result_int(context, 0);
  }
}

// Answers -1 for an argument that is not text, NULL included, and 0 when no single document
// matches. The fileIdentifier triggers depend on both being below any generated id.
static void fnct_GetIsoMetadataId(sqlite3_context *context, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_int(context, -1);
  sqlite3_int64 id = 0;
  const char *file_id = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  // Resets id because the lookup may have written to it before answering 0.
  if (!quorvex::metadata::getIsoMetadataId(sqlite3_context_db_handle(context), file_id, &id)) id = 0;
  sqlite3_result_int64(context, id);
}

// Answers 1 when stored, 0 when refused or failed, and -1 for arguments of the wrong type. The
// third argument selects the row by its type: an integer is an id, a text a file identifier, so
// the text '7' is looked up in fileId and not as id 7.
static void fnct_RegisterIsoMetadata(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_BLOB)
    return sqlite3_result_int(context, -1);
  // Stands for no id given; a negative integer passed from SQL is treated the same way and leads
  // to an insert with a generated id.
  sqlite3_int64 id = -1;
  const char *file_id = nullptr;
  if (argc == 3) {
    const int type = sqlite3_value_type(argv[2]);
    if (type == SQLITE_INTEGER)
      id = sqlite3_value_int64(argv[2]);
    else if (type == SQLITE_TEXT)
      file_id = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
    else
      return sqlite3_result_int(context, -1);
  }
  try {
    sqlite3_result_int(context, quorvex::metadata::registerIsoMetadata(sqlite3_context_db_handle(context),
                                                                       reinterpret_cast<const char *>(
                                                                           sqlite3_value_text(argv[0])),
                                                                       sqlite3_value_blob(argv[1]),
                                                                       sqlite3_value_bytes(argv[1]), id, file_id));
  } catch (const std::bad_alloc &) {
    // Raises an out-of-memory error in the calling statement, unlike the 0 that
    // CreateIsoMetadataTables returns in that case.
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace quorvex::metadata

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// One row for each accepted argument count; the functions tell the forms apart by argc.
// GetIsoMetadataId is called from the fileIdentifier triggers, so it has to stay usable there:
// SQLite refuses direct-only functions inside triggers and views.
constexpr SqlRegistration kIsoMetadataRows[] = {
    scalarRow("CreateIsoMetadataTables", 0, fnct_CreateIsoMetadataTables, DIRECT),
    scalarRow("CreateIsoMetadataTables", 1, fnct_CreateIsoMetadataTables, DIRECT),
    scalarRow("GetIsoMetadataId", 1, fnct_GetIsoMetadataId, INNOCUOUS),
    scalarRow("RegisterIsoMetadata", 2, fnct_RegisterIsoMetadata, DIRECT),
    scalarRow("RegisterIsoMetadata", 3, fnct_RegisterIsoMetadata, DIRECT),
};

}  // namespace

// constinit makes the build fail if this block needed run-time initialization, so it can be read
// before any dynamic initializer has run.
constinit const SqlRowBlock kIsoMetadataBlock = rowBlock<kIsoMetadataRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
