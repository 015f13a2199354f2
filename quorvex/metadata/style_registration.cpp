// Filling the styling tables: external graphics, layer and group styles, group members and
// group infos. Each call looks its row up first and then updates or inserts.
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace {

// One bound value: text, blob, integer or NULL.
struct Blob {
  // The pointer is borrowed: a Blob neither copies nor frees the bytes, so their owner has to
  // outlive every statement they are bound to.
  const void *data;
  int size;
};
using Value = std::variant<std::nullptr_t, std::string, Blob, sqlite3_int64>;

// Owns one prepared statement for a single run: construct, check ok(), bind(), then either
// readAll() or stepOnce(). There is no reset, so another run needs a new object. Copying is
// deleted because two owners would finalize the same handle twice.
class Statement {
 public:
  Statement(sqlite3 *db, const char *sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  // Finalizing a null handle does nothing in SQLite, so a failed prepare needs no special case
  // here.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  bool ok() const { return ok_; }
  void bind(const std::vector<Value> &values) {
    // SQLite counts parameters from 1, so the first value in the vector fills the first question
    // mark. The callers' value order must therefore follow the SQL text exactly.
    int i = 1;
    for (const Value &v : values) {
      // Text is copied by SQLite (SQLITE_TRANSIENT), so temporary strings may be bound. Blobs are
      // not copied (SQLITE_STATIC); that works because their bytes belong to an argument of the
      // running SQL function, which outlives the statement.
      if (const auto *t = std::get_if<std::string>(&v))
        sqlite3_bind_text(stmt_, i, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
      else if (const auto *b = std::get_if<Blob>(&v))
        sqlite3_bind_blob(stmt_, i, b->data, b->size, SQLITE_STATIC);
      else if (const auto *n = std::get_if<sqlite3_int64>(&v))
        sqlite3_bind_int64(stmt_, i, *n);
      else
        sqlite3_bind_null(stmt_, i);
      i++;
    }
  }
  // Rows of a lookup, read to the end; the first column of each in ints. -1 when a step fails.
  int readAll(std::vector<Value> *first = nullptr) {
    int rows = 0, rc;
    // Stepping on to the end matters: an error after some rows is then reported as -1 instead of
    // passing for a short but valid count.
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
      rows++;
      if (first != nullptr) {
        // Max() over no rows still returns one row, holding NULL. It is kept as nullptr so that
        // nextNumber() can tell "nothing stored yet" from a stored 0.
        if (sqlite3_column_type(stmt_, 0) == SQLITE_INTEGER)
          first->push_back(static_cast<sqlite3_int64>(sqlite3_column_int64(stmt_, 0)));
        else
          first->push_back(nullptr);
      }
    }
    return rc == SQLITE_DONE ? rows : -1;
  }
  bool stepOnce() {
    const int rc = sqlite3_step(stmt_);
    // A broken constraint or a RAISE(ABORT) in one of the table triggers arrives as some other
    // code and so gives false.
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

 private:
  sqlite3_stmt *stmt_ = nullptr;
  bool ok_ = false;
};

// Runs a lookup; -1 (with the prepare message) when it cannot run.
int lookup(sqlite3 *db, const char *sql, const std::vector<Value> &args, const char *op,
           std::vector<Value> *first = nullptr) {
  Statement s(db, sql);
  if (!s.ok()) {
    quorvex::logMessage("%s: \"%s\"\n", op, sqlite3_errmsg(db));
    return -1;
  }
  s.bind(args);
  // Zero rows is a normal answer meaning "not there yet"; callers must test for a negative count
  // separately, or a failed lookup would lead them into an insert.
  const int rows = s.readAll(first);
  if (rows < 0) quorvex::logMessage("%s() error: \"%s\"\n", op, sqlite3_errmsg(db));
  return rows;
}

// Runs one writing statement: 1, or 0 after its message.
int write(sqlite3 *db, const char *sql, const std::vector<Value> &args, const char *prepare_op, const char *step_op) {
  // A result of 1 means that the statement ran, not that a row changed: an UPDATE matching nothing
  // also gives 1. That is why callers look the row up before choosing UPDATE.
  Statement s(db, sql);
  if (!s.ok()) {
    quorvex::logMessage("%s: \"%s\"\n", prepare_op, sqlite3_errmsg(db));
    return 0;
  }
  s.bind(args);
  if (s.stepOnce()) return 1;
  quorvex::logMessage("%s() error: \"%s\"\n", step_op, sqlite3_errmsg(db));
  return 0;
}

// One more than the largest number in use, 0 when there is none; -1 when the lookup fails.
sqlite3_int64 nextNumber(sqlite3 *db, const char *sql, const std::vector<Value> &owner, const char *op) {
  // With ids 0, 1 and 4 stored, Max() gives 4 and the result is 5; gaps are not filled. With no
  // rows Max() gives NULL, the integer test fails and numbering starts at 0.
  std::vector<Value> first;
  if (lookup(db, sql, owner, op, &first) < 0) return -1;
  if (!first.empty())
    if (const auto *n = std::get_if<sqlite3_int64>(&first.front())) return *n + 1;
  return 0;
}

// The SQL that makes registerStyle() work for one table. The placeholders must come in a fixed
// order: max_sql takes the owner values; find_sql the owner, then the id; update_sql the style,
// the owner, then the id; insert_sql the owner, the id, then the style. The fields are filled by
// position, so reordering them would silently swap statements. prepare_op and step_op label the
// two kinds of log message.
struct StyleTable {
  const char *max_sql, *find_sql, *update_sql, *insert_sql, *prepare_op, *step_op;
};

// Stores a style under its owner, which is the table and column, the coverage or the group. A
// negative style_id asks for the next free number and always inserts. An id of 0 or more updates
// that style if it exists and otherwise inserts it under exactly that id, so a caller may leave
// gaps. Returns 1, or 0 after a failure that was already logged.
int registerStyle(sqlite3 *db, const StyleTable &t, const std::vector<Value> &owner, sqlite3_int64 style_id,
                  Blob style) {
  bool found = false;
  if (style_id < 0) {
    style_id = nextNumber(db, t.max_sql, owner, t.prepare_op);
    if (style_id < 0) return 0;
  } else {
    // The id joins the owner values as the last parameter, because ids are counted per owner: two
    // layers can both have a style 0.
    std::vector<Value> key = owner;
    key.push_back(style_id);
    const int rows = lookup(db, t.find_sql, key, t.prepare_op);
    if (rows < 0) return 0;
    found = rows > 0;
  }
  std::vector<Value> args;
  if (found) {
    // The UPDATE names the style in SET, ahead of the WHERE values, so it is bound first here but
    // last in the insert below.
    args.push_back(style);
    args.insert(args.end(), owner.begin(), owner.end());
    args.push_back(style_id);
    return write(db, t.update_sql, args, t.prepare_op, t.step_op);
  }
  // The insert stores the owner names as passed, without Lower(); the name triggers on these
  // tables refuse one that is not lower case.
  args = owner;
  args.push_back(style_id);
  args.push_back(style);
  return write(db, t.insert_sql, args, t.prepare_op, t.step_op);
}

// Two owner values, table then column, stand before the id in each statement.
const StyleTable kVectorStyles = {
    "SELECT Max(style_id) FROM SE_vector_styled_layers WHERE f_table_name = Lower(?) AND f_geometry_column = "
    "Lower(?) ",
    "SELECT style_id FROM SE_vector_styled_layers WHERE f_table_name = Lower(?) AND f_geometry_column = Lower(?) AND "
    "style_id = ?",
    "UPDATE SE_vector_styled_layers SET style = ? WHERE f_table_name = Lower(?) AND f_geometry_column = Lower(?) AND "
    "style_id = ?",
    "INSERT INTO SE_vector_styled_layers (f_table_name, f_geometry_column, style_id, style) VALUES (?, ?, ?, ?)",
    "registerVectorStyledLayer",
    "registerVectorStyledLayer"};
// One owner value, the coverage name.
const StyleTable kRasterStyles = {
    "SELECT Max(style_id) FROM SE_raster_styled_layers WHERE coverage_name = Lower(?) ",
    "SELECT style_id FROM SE_raster_styled_layers WHERE coverage_name = Lower(?) AND style_id = ?",
    "UPDATE SE_raster_styled_layers SET style = ? WHERE coverage_name = Lower(?) AND style_id = ?",
    "INSERT INTO SE_raster_styled_layers (coverage_name, style_id, style) VALUES (?, ?, ?)",
    "registerRasterStyledLayer",
    "registerRasterStyledLayer"};
// One owner value, the group name.
const StyleTable kGroupStyles = {"SELECT Max(style_id) FROM SE_group_styles WHERE group_name = Lower(?) ",
                                 "SELECT style_id FROM SE_group_styles WHERE group_name = Lower(?) AND style_id = ?",
                                 "UPDATE SE_group_styles SET style = ? WHERE group_name = Lower(?) AND style_id = ?",
                                 "INSERT INTO SE_group_styles (group_name, style_id, style) VALUES (?, ?, ?)",
                                 "registerGroupStyle",
                                 "registerGroupStyled"};

// Adds or replaces a graphic, keyed by an exact, case-sensitive match on href. When given, texts
// must hold title, abstract and file name in that order, since they are read by index.
int registerExternalGraphic(sqlite3 *db, const std::string &href, Blob resource,
                            const std::optional<std::vector<std::string>> &texts) {
  const int rows =
      lookup(db, "SELECT xlink_href FROM SE_external_graphics WHERE xlink_href = ?", {href}, "registerExternalGraphic");
  if (rows < 0) return 0;
  const char *op = "registerExternalGraphic";
  if (rows > 0 && texts)
    return write(db,
                 "UPDATE SE_external_graphics SET resource = ?, title = ?, abstract = ?, file_name = ? WHERE "
                 "xlink_href = ?",
                 {resource, (*texts)[0], (*texts)[1], (*texts)[2], href}, op, op);
  // Without texts an existing row keeps its title, abstract and file name; only the resource is
  // replaced.
  if (rows > 0)
    return write(db, "UPDATE SE_external_graphics SET resource = ? WHERE xlink_href = ?", {resource, href}, op, op);
  if (texts)
    return write(db,
                 "INSERT INTO SE_external_graphics (xlink_href, resource, title, abstract, file_name) VALUES "
                 "(?, ?, ?, ?, ?)",
                 {href, resource, (*texts)[0], (*texts)[1], (*texts)[2]}, op, op);
  // The columns left out here take the defaults declared in the table, which are NOT NULL.
  return write(db, "INSERT INTO SE_external_graphics (xlink_href, resource) VALUES (?, ?)", {href, resource}, op, op);
}

// A member of a group: a coverage when given, else a table and column. A paint order of 0 or
// more places the new member there; a negative one puts it after the last.
int registerStyledGroupsRefs(sqlite3 *db, const std::string &group, const std::optional<std::string> &table,
                             const std::optional<std::string> &column, const std::optional<std::string> &coverage,
                             sqlite3_int64 paint_order) {
  // The member itself is never looked up: registering the same coverage twice adds a second row.
  // Without a coverage, both table and column must be set, because they are dereferenced below.
  const char *op = "registerStyledGroupsRefs";
  const int rows = lookup(db, "SELECT group_name FROM SE_styled_groups WHERE group_name = Lower(?)", {group}, op);
  if (rows < 0) return 0;
  // The group row has to exist first, as the member row refers to it by foreign key. A new group
  // gets the default title and abstract until styledGroupSetInfos() fills them in.
  if (rows == 0 && !write(db, "INSERT INTO SE_styled_groups (group_name) VALUES (?)", {group}, op, op)) return 0;
  // With members at 0 and 3 the new one gets 4, and the first member of a group gets 0. An
  // explicit order is stored as it is: other members are not moved, so two can share a number.
  if (paint_order < 0) {
    paint_order =
        nextNumber(db, "SELECT Max(paint_order) FROM SE_styled_group_refs WHERE group_name = Lower(?) ", {group}, op);
    if (paint_order < 0) return 0;
  }
  // Only one kind of reference is written and the other columns stay NULL, as the table's trigger
  // refuses a row that has both. The NULL id lets SQLite assign the key.
  if (coverage)
    return write(db,
                 "INSERT INTO SE_styled_group_refs (id, group_name, coverage_name, paint_order) VALUES (NULL, ?, ?, ?)",
                 {group, *coverage, paint_order}, op, op);
  return write(db,
               "INSERT INTO SE_styled_group_refs (id, group_name, f_table_name, f_geometry_column, paint_order) "
               "VALUES (NULL, ?, ?, ?, ?)",
               {group, *table, *column, paint_order}, op, op);
}

// Sets title and abstract, creating the group if it is missing, so infos may be registered before
// the first member.
int styledGroupSetInfos(sqlite3 *db, const std::string &group, const std::string &title, const std::string &abstract) {
  const char *op = "styledGroupSetInfos";
  const int rows = lookup(db, "SELECT group_name FROM SE_styled_groups WHERE group_name = Lower(?)", {group}, op);
  if (rows < 0) return 0;
  if (rows > 0)
    return write(db, "UPDATE SE_styled_groups SET title = ?, abstract = ? WHERE group_name = Lower(?)",
                 {title, abstract, group}, op, op);
  return write(db, "INSERT INTO SE_styled_groups (group_name, title, abstract) VALUES (?, ?, ?)",
               {group, title, abstract}, op, op);
}

bool is(sqlite3_value *v, int type) { return sqlite3_value_type(v) == type; }
// The text is fetched before its length because sqlite3_value_text() may convert the value, and
// the byte count must describe the converted form. Using the length keeps embedded zero bytes.
std::string text(sqlite3_value *v) {
  const unsigned char *t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string();
}
// Braces evaluate left to right, so the pointer is fetched before the size. For an empty blob
// SQLite returns a null pointer, which is then bound as NULL, and the style and resource columns
// are NOT NULL.
Blob blob(sqlite3_value *v) { return Blob{sqlite3_value_blob(v), sqlite3_value_bytes(v)}; }
// Reads 32 bits but returns the wide type, the only integer that Value holds.
sqlite3_int64 int32Of(sqlite3_value *v) { return sqlite3_value_int(v); }

// Runs the body with the connection and returns its int as the SQL result. No C++ exception may
// pass through SQLite's C frames, so running out of memory becomes an SQL error here.
template <typename F>
void guarded(sqlite3_context *context, F body) {
  try {
    sqlite3_result_int(context, body(sqlite3_context_db_handle(context)));
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

namespace quorvex::metadata {

// Takes (href, resource) or (href, resource, title, abstract, file_name). As in the other
// callbacks here, a wrong argument type answers -1 before the database is touched, while 0 means
// that the work failed.
static void fnct_RegisterExternalGraphic(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (!is(argv[0], SQLITE_TEXT) || !is(argv[1], SQLITE_BLOB)) return sqlite3_result_int(context, -1);
  if (argc == 5 && (!is(argv[2], SQLITE_TEXT) || !is(argv[3], SQLITE_TEXT) || !is(argv[4], SQLITE_TEXT)))
    return sqlite3_result_int(context, -1);
  guarded(context, [&](sqlite3 *db) {
    std::optional<std::vector<std::string>> texts;
    if (argc == 5) texts = std::vector<std::string>{text(argv[2]), text(argv[3]), text(argv[4])};
    return registerExternalGraphic(db, text(argv[0]), blob(argv[1]), texts);
  });
}

static void fnct_RegisterVectorStyledLayer(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // The optional id sits before the style, so the blob moves from index 2 to 3 when there are four
  // arguments. Without an id, -1 is passed on to ask for a new number; a negative id from SQL has
  // the same effect.
  const int style_at = argc == 4 ? 3 : 2;
  if (!is(argv[0], SQLITE_TEXT) || !is(argv[1], SQLITE_TEXT) || !is(argv[style_at], SQLITE_BLOB) ||
      (argc == 4 && !is(argv[2], SQLITE_INTEGER)))
    return sqlite3_result_int(context, -1);
  guarded(context, [&](sqlite3 *db) {
    return registerStyle(db, kVectorStyles, {text(argv[0]), text(argv[1])}, argc == 4 ? int32Of(argv[2]) : -1,
                         blob(argv[style_at]));
  });
}

static void fnct_RegisterRasterStyledLayer(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // The style is the last argument: index 1 in the short form, 2 when an id precedes it.
  const int style_at = argc == 3 ? 2 : 1;
  if (!is(argv[0], SQLITE_TEXT) || !is(argv[style_at], SQLITE_BLOB) || (argc == 3 && !is(argv[1], SQLITE_INTEGER)))
    return sqlite3_result_int(context, -1);
  guarded(context, [&](sqlite3 *db) {
    return registerStyle(db, kRasterStyles, {text(argv[0])}, argc == 3 ? int32Of(argv[1]) : -1, blob(argv[style_at]));
  });
}

static void fnct_RegisterGroupStyle(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // Same argument layout as the raster form, with a group name in place of the coverage.
  const int style_at = argc == 3 ? 2 : 1;
  if (!is(argv[0], SQLITE_TEXT) || !is(argv[style_at], SQLITE_BLOB) || (argc == 3 && !is(argv[1], SQLITE_INTEGER)))
    return sqlite3_result_int(context, -1);
  guarded(context, [&](sqlite3 *db) {
    return registerStyle(db, kGroupStyles, {text(argv[0])}, argc == 3 ? int32Of(argv[1]) : -1, blob(argv[style_at]));
  });
}

static void fnct_RegisterStyledGroup(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // Both forms start with two texts, and the smallest registered count is 2, so these reads stay
  // in range.
  for (int i = 0; i < 2; i++)
    if (!is(argv[i], SQLITE_TEXT)) return sqlite3_result_int(context, -1);
  std::optional<std::string> table, column, coverage;
  sqlite3_int64 paint_order = -1;
  // The count and the type of the third argument choose the form. ('g', 'c', 5) is coverage c at
  // paint order 5, while ('g', 't', 'geom') is column geom of table t, placed last. Anything else
  // falls through to -1, so past this point either the coverage or both table and column are set.
  if (argc == 2) {
    coverage = text(argv[1]);
  } else if (argc == 3 && is(argv[2], SQLITE_INTEGER)) {
    coverage = text(argv[1]);
    paint_order = int32Of(argv[2]);
  } else if (argc == 3 && is(argv[2], SQLITE_TEXT)) {
    table = text(argv[1]);
    column = text(argv[2]);
  } else if (argc == 4 && is(argv[2], SQLITE_TEXT) && is(argv[3], SQLITE_INTEGER)) {
    table = text(argv[1]);
    column = text(argv[2]);
    paint_order = int32Of(argv[3]);
  } else {
    return sqlite3_result_int(context, -1);
  }
  guarded(context, [&](sqlite3 *db) {
    return registerStyledGroupsRefs(db, text(argv[0]), table, column, coverage, paint_order);
  });
}

// Registered with exactly three arguments, which is why the count is ignored.
static void fnct_SetStyledGroupInfos(sqlite3_context *context, int, sqlite3_value **argv) {
  for (int i = 0; i < 3; i++)
    if (!is(argv[i], SQLITE_TEXT)) return sqlite3_result_int(context, -1);
  guarded(context, [&](sqlite3 *db) { return styledGroupSetInfos(db, text(argv[0]), text(argv[1]), text(argv[2])); });
}

}  // namespace quorvex::metadata

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// One row per accepted argument count. The callbacks index argv from argc without checking its
// range, so a new count here needs matching code in the callback.
constexpr SqlRegistration kStyleRegistrationRows[] = {
    scalarRow("RegisterExternalGraphic", 2, fnct_RegisterExternalGraphic, DIRECT),
    scalarRow("RegisterExternalGraphic", 5, fnct_RegisterExternalGraphic, DIRECT),
    scalarRow("RegisterVectorStyledLayer", 3, fnct_RegisterVectorStyledLayer, DIRECT),
    scalarRow("RegisterVectorStyledLayer", 4, fnct_RegisterVectorStyledLayer, DIRECT),
    scalarRow("RegisterRasterStyledLayer", 2, fnct_RegisterRasterStyledLayer, DIRECT),
    scalarRow("RegisterRasterStyledLayer", 3, fnct_RegisterRasterStyledLayer, DIRECT),
    scalarRow("RegisterStyledGroup", 2, fnct_RegisterStyledGroup, DIRECT),
    scalarRow("RegisterStyledGroup", 3, fnct_RegisterStyledGroup, DIRECT),
    scalarRow("RegisterStyledGroup", 4, fnct_RegisterStyledGroup, DIRECT),
    scalarRow("SetStyledGroupInfos", 3, fnct_SetStyledGroupInfos, DIRECT),
    scalarRow("RegisterGroupStyle", 2, fnct_RegisterGroupStyle, DIRECT),
    scalarRow("RegisterGroupStyle", 3, fnct_RegisterGroupStyle, DIRECT),
};

}  // namespace

// constinit makes the compiler insist on constant initialization, so the block is filled before
// any dynamic initializer runs.
constinit const SqlRowBlock kStyleRegistrationBlock = rowBlock<kStyleRegistrationRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
