// The VirtualXPath module: every node that an XPath expression selects in the XmlBLOB
// documents of one table column is one row.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "quorvex/xml/xml_registrations.h"
#include "quorvex/xml/xml_internal.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/module_callbacks.hpp"
#include "quorvex/runtime/module_reentry.hpp"

using namespace quorvex::xml;

namespace {

// Answers a query by walking the document table in rowid order and returning each node of a
// document's XPath result as one row. vxpath_best_index encodes the usable constraints in idxStr,
// vxpath_filter decodes them into an expression and a pkid range, and searchDocument looks for the
// next document with a result, through which vxpath_next then steps. The cursor owns the parsed
// document, the XPath context and the result, and replaces them as a set. Its currentRowid is both
// the rowid of the current document and the point where the next search begins.
constexpr sqlite3_int64 kStartRowid = std::numeric_limits<sqlite3_int64>::min() + 2;
// Both numbers follow the column list declared in vxpath_create, where pkid comes first and
// xpath_expr seventh. vxpath_column uses the same positions as literals, so all three places
// change together.
constexpr int kColumnPkid = 0;
constexpr int kColumnXPath = 6;

// base must stay the first member, because the sqlite3_vtab pointer SQLite holds is cast straight
// back to this type. schema comes from sqlite3_mprintf and needs sqlite3_free, while table and
// column need std::free.
struct XPathTable {
  sqlite3_vtab base;
  sqlite3 *db;
  const ConnectionCache *cache;
  char *schema;  // the database the table is stored in, which holds the document table
  char *table;
  char *column;
};

// One bound on pkid, already widened so that it never excludes a row that satisfies the
// constraint (SQLite checks the constraint again).
struct PkidBound {
  bool active = false;
  sqlite3_int64 low = kStartRowid;                                 // rowid >= low
  sqlite3_int64 high = std::numeric_limits<sqlite3_int64>::max();  // rowid <= high
  bool empty = false;                                              // no rowid can match
};

// base comes first for the same cast as in XPathTable. The memory comes from sqlite3_malloc and no
// destructor runs, so vxpath_close has to release stmt, expression and the document set by hand.
struct XPathCursor {
  sqlite3_vtab_cursor base;
  XPathTable *table;
  bool eof;
  sqlite3_stmt *stmt;
  char *expression;
  xmlDocPtr doc;
  xmlXPathContextPtr context;
  xmlXPathObjectPtr result;
  // Counts from 0 within the current result and is also the value of the sub column.
  int nodeIndex;
  sqlite3_int64 currentRowid;
  PkidBound bound;
};

// The result and the context point into the document tree, so they are freed before the document.
// The null fields let the function be called again with nothing held.
void releaseDocument(XPathCursor *cur) {
  if (cur->result != nullptr) xmlXPathFreeObject(cur->result);
  if (cur->context != nullptr) xmlXPathFreeContext(cur->context);
  if (cur->doc != nullptr) xmlFreeDoc(cur->doc);
  cur->result = nullptr;
  cur->context = nullptr;
  cur->doc = nullptr;
}

int vxpath_create(sqlite3 *db, void *pAux, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  // SQLite passes the module, database and virtual table names first, so five means exactly two
  // arguments from the user: the document table and its column.
  if (argc != 5) {
    *pzErr = sqlite3_mprintf("[VirtualXPath module] CREATE VIRTUAL: illegal arg list {void}\n");
    return SQLITE_ERROR;
  }
  char *vtable = veskDequotedSql(argv[2]);
  char *table = veskDequotedSql(argv[3]);
  char *column = veskDequotedSql(argv[4]);
  // Each early exit after this point goes through fail, because the three names are still owned
  // here. Once table and column are handed to the new XPathTable, fail must no longer be called.
  auto fail = [&](int rc) {
    std::free(vtable);
    std::free(table);
    std::free(column);
    return rc;
  };
  if (vtable == nullptr || table == nullptr || column == nullptr) {
    *pzErr = sqlite3_mprintf("[VirtualXPath module] CREATE VIRTUAL: illegal arg list {void}\n");
    return fail(SQLITE_ERROR);
  }
  char *quotedTable = veskDoubleQuotedSql(table);
  if (quotedTable == nullptr) return fail(SQLITE_NOMEM);
  // The %w conversion doubles any double quote inside the database name, so the name cannot end
  // the quoted identifier early.
  char *sql = sqlite3_mprintf("PRAGMA \"%w\".table_info(\"%s\")", argv[1], quotedTable);
  std::free(quotedTable);
  char **rows = nullptr;
  int nRows = 0, nCols = 0;
  bool tableFound = false, columnFound = false;
  // If the statement cannot be built or fails, both flags stay false and the call ends with the
  // message about a missing table.
  if (sql != nullptr && sqlite3_get_table(db, sql, &rows, &nRows, &nCols, nullptr) == SQLITE_OK) {
    tableFound = nRows > 0;
    for (int r = 1; r <= nRows; r++) {
      // sqlite3_get_table puts the column headings in the first nCols slots, so data row r starts
      // at r * nCols, and the name is the second field of table_info. With 6 columns the first
      // name is at index 7.
      const char *name = rows[r * nCols + 1];
      if (name != nullptr && sqlite3_stricmp(name, column) == 0) columnFound = true;
    }
  }
  sqlite3_free(sql);
  sqlite3_free_table(rows);
  if (!tableFound) {
    *pzErr = sqlite3_mprintf("[VirtualXPath module] table \"%s\" doesn't exists\n", table);
    return fail(SQLITE_ERROR);
  }
  if (!columnFound) {
    *pzErr = sqlite3_mprintf("[VirtualXPath module] table \"%s\" exists, but has no \"%s\" column\n", table, column);
    return fail(SQLITE_ERROR);
  }
  char *quotedName = veskDoubleQuotedSql(vtable);
  if (quotedName == nullptr) return fail(SQLITE_NOMEM);
  char *decl = sqlite3_mprintf(
      "CREATE TABLE \"%s\" (pkid INTEGER, sub INTEGER, parent TEXT, node TEXT, attribute TEXT, value TEXT, "
      "xpath_expr TEXT)",
      quotedName);
  std::free(quotedName);
  if (decl == nullptr) return fail(SQLITE_NOMEM);
  if (sqlite3_declare_vtab(db, decl) != SQLITE_OK) {
    *pzErr = sqlite3_mprintf("[VirtualXPath module] CREATE VIRTUAL: invalid SQL statement \"%s\"", decl);
    sqlite3_free(decl);
    return fail(SQLITE_ERROR);
  }
  sqlite3_free(decl);
  auto *p = static_cast<XPathTable *>(sqlite3_malloc(sizeof(XPathTable)));
  if (p == nullptr) return fail(SQLITE_NOMEM);
  // zErrMsg in base has to start as null, because searchDocument frees the old message before it
  // sets a new one.
  std::memset(p, 0, sizeof *p);
  p->db = db;
  p->cache = static_cast<const ConnectionCache *>(pAux);
  p->schema = sqlite3_mprintf("%s", argv[1]);
  if (p->schema == nullptr) {
    sqlite3_free(p);
    return fail(SQLITE_NOMEM);
  }
  p->table = table;
  p->column = column;
  std::free(vtable);
  // A missing cache is only logged; the table is created all the same.
  if (pAux == nullptr) quorvex::logMessage("VirtualXPath WARNING - no XML cache is available !!!\n");
  *ppVTab = &p->base;
  return SQLITE_OK;
}

int vxpath_disconnect(sqlite3_vtab *pVTab) {
  auto *p = reinterpret_cast<XPathTable *>(pVTab);
  sqlite3_free(p->schema);
  std::free(p->table);
  std::free(p->column);
  sqlite3_free(p);
  return SQLITE_OK;
}

// These are the comparisons applyBound can turn into a rowid range. Others, such as NE or LIKE,
// give no single range and stay with SQLite.
bool boundOperator(unsigned char op) {
  return op == SQLITE_INDEX_CONSTRAINT_EQ || op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_LE ||
         op == SQLITE_INDEX_CONSTRAINT_LT || op == SQLITE_INDEX_CONSTRAINT_GE;
}

// Writes two bytes to idxStr for each constraint it takes: a kind (0 for the expression, 1 for a
// pkid bound) and the SQLite operator code. For pkid >= 5 AND xpath_expr = '/a/b' that can be 1,
// GE, 0, EQ and a closing 0, and vxpath_filter then receives 5 and '/a/b' in the same order.
int vxpath_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
  // The first usable equality on xpath_expr is the expression; bounds on pkid narrow the
  // scan. Everything else (a second expression, the other columns, the rowid, LIMIT and
  // OFFSET) is left to SQLite, which checks it on the rows of the scan.
  int xpathAt = -1;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    if (c.usable && c.iColumn == kColumnXPath && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
      xpathAt = i;
      break;
    }
  }
  // A plan without an expression is accepted, but idxNum 0 makes vxpath_filter return no rows. The
  // huge cost steers the planner to a plan where xpath_expr is usable, if there is one.
  if (xpathAt < 0) {
    info->idxNum = 0;
    info->estimatedCost = 1e12;
    return SQLITE_OK;
  }
  auto takes = [&](int i) {
    const auto &c = info->aConstraint[i];
    return i == xpathAt || (c.usable && c.iColumn == kColumnPkid && boundOperator(c.op));
  };
  int used = 0;
  for (int i = 0; i < info->nConstraint; i++)
    if (takes(i)) used++;
  char *idx = static_cast<char *>(sqlite3_malloc(used * 2 + 1));
  if (idx == nullptr) return SQLITE_NOMEM;
  int arg = 0;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    if (!takes(i)) continue;
    const bool isXPath = i == xpathAt;
    // argvIndex counts from 1, so constraint number arg arrives as argv[arg], matching its byte
    // pair in idxStr. The expression is marked omit, which leaves vxpath_filter alone responsible
    // for honouring it.
    info->aConstraintUsage[i].argvIndex = arg + 1;
    // pkid bounds narrow the scan; SQLite still checks them on every row, which keeps
    // value types and any number of bounds exact.
    info->aConstraintUsage[i].omit = isXPath ? 1 : 0;
    idx[arg * 2] = isXPath ? 0 : 1;
    idx[arg * 2 + 1] = static_cast<char>(c.op);
    arg++;
  }
  // The kind byte of the expression is itself 0, so idxStr cannot be read as a C string;
  // vxpath_filter takes the number of pairs from argc.
  idx[used * 2] = 0;
  info->idxNum = 1;
  info->idxStr = idx;
  // SQLite releases the string with sqlite3_free, which is why it was allocated with
  // sqlite3_malloc.
  info->needToFreeIdxStr = 1;
  info->estimatedCost = 1.0;
  return SQLITE_OK;
}

int vxpath_open(sqlite3_vtab *pVTab, sqlite3_vtab_cursor **ppCursor) {
  auto *p = reinterpret_cast<XPathTable *>(pVTab);
  auto *cur = static_cast<XPathCursor *>(sqlite3_malloc(sizeof(XPathCursor)));
  if (cur == nullptr) return SQLITE_NOMEM;
  // Zeroing provides the null pointers that later cleanup tests for. PkidBound has defaults other
  // than zero, so it is assigned separately afterwards.
  std::memset(static_cast<void *>(cur), 0, sizeof *cur);
  cur->table = p;
  cur->eof = true;
  cur->currentRowid = kStartRowid;
  cur->bound = PkidBound{};
  char *column = veskDoubleQuotedSql(p->column);
  char *table = veskDoubleQuotedSql(p->table);
  // The one parameter is the rowid to start from. Naming the database keeps a table of the same
  // name in another attached database or in temp from being read instead.
  char *sql =
      (column != nullptr && table != nullptr)
          ? sqlite3_mprintf("SELECT ROWID, \"%s\" FROM \"%w\".\"%s\" WHERE ROWID >= ?", column, p->schema, table)
          : nullptr;
  std::free(column);
  std::free(table);
  const int rc = sql != nullptr ? sqlite3_prepare_v2(p->db, sql, -1, &cur->stmt, nullptr) : SQLITE_NOMEM;
  sqlite3_free(sql);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(cur->stmt);
    sqlite3_free(cur);
    return SQLITE_ERROR;
  }
  *ppCursor = &cur->base;
  return SQLITE_OK;
}

int vxpath_close(sqlite3_vtab_cursor *pCursor) {
  auto *cur = reinterpret_cast<XPathCursor *>(pCursor);
  sqlite3_finalize(cur->stmt);
  releaseDocument(cur);
  std::free(cur->expression);
  sqlite3_free(cur);
  return SQLITE_OK;
}

// Narrows the bound by one pkid constraint, rounding outwards for non-integer values.
void applyBound(PkidBound &b, int op, sqlite3_value *v) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) {
    b.empty = true;  // a comparison with NULL is never true
    return;
  }
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return;  // left to SQLite alone
  constexpr sqlite3_int64 kMax = std::numeric_limits<sqlite3_int64>::max();
  sqlite3_int64 lo, hi;  // the integers nearest the value from below and above
  if (type == SQLITE_INTEGER) {
    lo = hi = sqlite3_value_int64(v);
  } else {
    const double d = sqlite3_value_double(v);
    if (std::isnan(d)) return;
    if (d >= 9.2e18) {
      lo = hi = kMax;
    } else if (d <= -9.2e18) {
      lo = hi = kStartRowid;
    } else {
      // Here the value lies within the 64-bit range, so both casts are defined. For pkid > 7.5, lo
      // is 7 and hi is 8; low becomes 7, row 7 is still read, and SQLite's own check then drops
      // it.
      lo = static_cast<sqlite3_int64>(std::floor(d));
      hi = static_cast<sqlite3_int64>(std::ceil(d));
    }
  }
  b.active = true;
  // Bounds combine by intersection, because raise and lower only ever narrow the range: pkid > 3
  // AND pkid > 9 leaves low at 10 in either order.
  auto raise = [&](sqlite3_int64 low) {
    if (low > b.low) b.low = low;
  };
  auto lower = [&](sqlite3_int64 high) {
    if (high < b.high) b.high = high;
  };
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ:
      raise(lo);
      lower(hi);
      break;
    case SQLITE_INDEX_CONSTRAINT_GE: raise(lo); break;
    case SQLITE_INDEX_CONSTRAINT_GT: raise(lo == kMax ? kMax : lo); break;
    case SQLITE_INDEX_CONSTRAINT_LE: lower(hi); break;
    case SQLITE_INDEX_CONSTRAINT_LT: lower(hi); break;
    default: break;
  }
  if (type == SQLITE_INTEGER) {
    // Exact integers allow the strict forms to be tightened.
    if (op == SQLITE_INDEX_CONSTRAINT_GT) {
      // For pkid > 5 the switch has set low to 5 and this step makes it 6. At the largest integer,
      // adding one would overflow, and no rowid is greater, so the range is empty.
      if (lo == kMax)
        b.empty = true;
      else
        raise(lo + 1);
    }
    if (op == SQLITE_INDEX_CONSTRAINT_LT) {
      // The mirror case: nothing is smaller than the smallest integer, and subtracting one from it
      // would overflow.
      if (hi == std::numeric_limits<sqlite3_int64>::min())
        b.empty = true;
      else
        lower(hi - 1);
    }
  }
}

// Moves to the first document from currentRowid on that has nodes for the expression. A
// failing read of the document table (one that leads back to this table) is the error.
int searchDocument(XPathCursor *cur) {
  // The cursor is emptied first, so every return without a hit leaves it at its end with nothing
  // held.
  releaseDocument(cur);
  cur->eof = true;
  if (cur->bound.empty) return SQLITE_OK;
  quorvex::faultPoint("module");
  XPathTable *t = cur->table;
  // Stepping the statement below can enter this module again. When the guard reports too great a
  // depth, the search fails before the statement is touched.
  quorvex::ModuleReentry reentry(t->db);
  if (reentry.tooDeep()) {
    sqlite3_free(t->base.zErrMsg);
    t->base.zErrMsg = quorvex::ModuleReentry::message("VirtualXPath");
    return SQLITE_ERROR;
  }
  // The statement is restarted for each search, so no position is kept in it between documents;
  // currentRowid alone says where to go on.
  sqlite3_reset(cur->stmt);
  sqlite3_clear_bindings(cur->stmt);
  sqlite3_bind_int64(cur->stmt, 1, cur->currentRowid);
  int rc;
  while ((rc = sqlite3_step(cur->stmt)) == SQLITE_ROW) {
    const sqlite3_int64 rowid = sqlite3_column_int64(cur->stmt, 0);
    // Ending here relies on rows arriving in ascending rowid order. With high at 20 and rowids 18
    // and 25, the search stops at 25 without unpacking it.
    if (rowid > cur->bound.high) return SQLITE_OK;
    // Values that are not BLOBs, yield no XML or do not parse are passed over without an error.
    if (sqlite3_column_type(cur->stmt, 1) != SQLITE_BLOB) continue;
    const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(cur->stmt, 1));
    const int size = sqlite3_column_bytes(cur->stmt, 1);
    unsigned char *xml = nullptr;
    int xmlSize = 0;
    veskXmlFromBlob(blob, size, -1, &xml, &xmlSize);
    if (xml == nullptr) continue;
    xmlDocPtr doc = parseMemory(xml, xmlSize);
    std::free(xml);
    if (doc == nullptr) continue;
    xmlXPathContextPtr ctx = nullptr;
    xmlXPathObjectPtr res = nullptr;
    // On a hit the document, context and result pass to the cursor together, and releaseDocument
    // frees them later. Without one, the document is freed at the end of the loop body.
    if (xpath_eval_document(cur->table->cache, doc, cur->expression, &ctx, &res)) {
      cur->doc = doc;
      cur->context = ctx;
      cur->result = res;
      cur->nodeIndex = 0;
      cur->eof = false;
      cur->currentRowid = rowid;
      return SQLITE_OK;
    }
    xmlFreeDoc(doc);
  }
  if (rc == SQLITE_DONE) return SQLITE_OK;
  // SQLite releases zErrMsg with sqlite3_free, so the text comes from sqlite3_mprintf, and a
  // message still in place is freed first so that it does not leak.
  sqlite3_free(t->base.zErrMsg);
  t->base.zErrMsg = sqlite3_mprintf("[VirtualXPath module] %s", sqlite3_errmsg(t->db));
  return rc;
}

// SQLite may call this repeatedly on one cursor, for instance on the inner side of a join, so
// everything from the previous scan is dropped before the new arguments are read.
int vxpath_filter(sqlite3_vtab_cursor *pCursor, int idxNum, const char *idxStr, int argc, sqlite3_value **argv) {
  auto *cur = reinterpret_cast<XPathCursor *>(pCursor);
  cur->eof = true;
  cur->bound = PkidBound{};
  releaseDocument(cur);
  std::free(cur->expression);
  cur->expression = nullptr;
  if (idxNum != 1 || idxStr == nullptr) return SQLITE_OK;
  for (int i = 0; i < argc; i++) {
    const int kind = idxStr[i * 2];
    const int op = static_cast<unsigned char>(idxStr[i * 2 + 1]);
    if (kind == 1) {
      applyBound(cur->bound, op, argv[i]);
    } else if (sqlite3_value_type(argv[i]) == SQLITE_TEXT) {
      std::free(cur->expression);
      cur->expression = copyText(reinterpret_cast<const char *>(sqlite3_value_text(argv[i])));
    }
  }
  // The expression is still null when the value compared with xpath_expr was not TEXT or its copy
  // failed; the scan is then empty.
  if (cur->expression == nullptr) return SQLITE_OK;
  cur->currentRowid = cur->bound.low;
  return searchDocument(cur);
}

// Uses up the current node set before moving on. If document 7 has three nodes, nodeIndex goes 0,
// 1, 2, and the next call searches from rowid 8.
int vxpath_next(sqlite3_vtab_cursor *pCursor) {
  auto *cur = reinterpret_cast<XPathCursor *>(pCursor);
  if (cur->result != nullptr && cur->result->nodesetval != nullptr &&
      cur->nodeIndex + 1 < cur->result->nodesetval->nodeNr) {
    cur->nodeIndex++;
    return SQLITE_OK;
  }
  // No document can follow the largest rowid, and adding one to it would overflow.
  if (cur->currentRowid == std::numeric_limits<sqlite3_int64>::max()) {
    releaseDocument(cur);
    cur->eof = true;
    return SQLITE_OK;
  }
  cur->currentRowid++;
  return searchDocument(cur);
}

int vxpath_eof(sqlite3_vtab_cursor *pCursor) { return reinterpret_cast<XPathCursor *>(pCursor)->eof ? 1 : 0; }

// prefix:name, "dflt:name" for a namespace without prefix, the name alone without one.
bool qualifiedName(const xmlNode *node, std::string &out) {
  if (node == nullptr || node->name == nullptr) return false;
  const char *name = reinterpret_cast<const char *>(node->name);
  if (node->ns != nullptr) {
    const char *prefix = node->ns->prefix != nullptr ? reinterpret_cast<const char *>(node->ns->prefix) : "dflt";
    out = std::string(prefix) + ":" + name;
  } else {
    out = name;
  }
  return true;
}

// Answers NULL for node types other than element and attribute, so a root element, whose parent is
// the document, has no parent name. The type test must come before qualifiedName, because a
// document reached through an xmlNode pointer has no ns field.
void resultName(sqlite3_context *ctx, const xmlNode *node) {
  std::string name;
  if (node != nullptr && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) &&
      qualifiedName(node, name))
    sqlite3_result_text(ctx, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  else
    sqlite3_result_null(ctx);
}

int vxpath_column(sqlite3_vtab_cursor *pCursor, sqlite3_context *ctx, int column) {
  auto *cur = reinterpret_cast<XPathCursor *>(pCursor);
  // All nodes of one document share this value; sub tells them apart.
  if (column == 0) {
    sqlite3_result_int64(ctx, cur->currentRowid);
    return SQLITE_OK;
  }
  if (column == 1) {
    sqlite3_result_int(ctx, cur->nodeIndex);
    return SQLITE_OK;
  }
  if (column == 6) {
    // SQLite is given the cursor's own string without a copy. Only vxpath_filter and vxpath_close
    // free it.
    if (cur->expression != nullptr)
      sqlite3_result_text(ctx, cur->expression, -1, SQLITE_STATIC);
    else
      sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  xmlNodePtr node = nullptr;
  if (cur->result != nullptr && cur->result->nodesetval != nullptr && cur->nodeIndex >= 0 &&
      cur->nodeIndex < cur->result->nodesetval->nodeNr)
    node = cur->result->nodesetval->nodeTab[cur->nodeIndex];
  if (node == nullptr || column > 6) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  // The element a row describes: the node itself, or the one carrying the attribute or text.
  const bool element = node->type == XML_ELEMENT_NODE;
  const bool attribute = node->type == XML_ATTRIBUTE_NODE;
  const bool text = node->type == XML_TEXT_NODE;
  // Comments and processing instructions get no owner, so their parent, node, attribute and value
  // columns are NULL, yet they still count in sub.
  const xmlNode *owner = element ? node : (attribute || text) ? node->parent : nullptr;
  // Take an element b inside a, with attribute id = 7. The expression /a/b/@id gives parent a,
  // node b, attribute id and value 7; /a/b gives the same parent and node, with attribute and
  // value NULL.
  switch (column) {
    case 2: resultName(ctx, owner != nullptr ? owner->parent : nullptr); break;
    case 3: resultName(ctx, owner); break;
    case 4:
      if (attribute)
        resultName(ctx, node);
      else
        sqlite3_result_null(ctx);
      break;
    // Node text belongs to the document, which is freed when the scan moves on, so SQLite is told
    // to copy it.
    case 5:
      if (attribute && node->children != nullptr && node->children->type == XML_TEXT_NODE &&
          node->children->content != nullptr)
        sqlite3_result_text(ctx, reinterpret_cast<const char *>(node->children->content), -1, SQLITE_TRANSIENT);
      else if (text && node->content != nullptr)
        sqlite3_result_text(ctx, reinterpret_cast<const char *>(node->content), -1, SQLITE_TRANSIENT);
      else
        sqlite3_result_null(ctx);
      break;
    default: sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

int vxpath_rowid(sqlite3_vtab_cursor *pCursor, sqlite_int64 *pRowid) {
  *pRowid = reinterpret_cast<XPathCursor *>(pCursor)->currentRowid;
  return SQLITE_OK;
}

// The callbacks of a read-only table without transactions, each of which answers what its code
// throws as moduleOf says.
struct VirtualXPathCallbacks {
  static constexpr auto create = vxpath_create;
  static constexpr auto bestIndex = vxpath_best_index;
  static constexpr auto disconnect = vxpath_disconnect;
  static constexpr auto open = vxpath_open;
  static constexpr auto close = vxpath_close;
  static constexpr auto filter = vxpath_filter;
  static constexpr auto next = vxpath_next;
  static constexpr auto eof = vxpath_eof;
  static constexpr auto column = vxpath_column;
  static constexpr auto rowid = vxpath_rowid;
};

// SQLite keeps a pointer to this object while the module is registered, so it needs static
// storage.
constexpr sqlite3_module kVirtualXPathModule = quorvex::moduleOf<VirtualXPathCallbacks>();

}  // namespace

// The cache comes back as pAux in vxpath_create. With no destructor given, SQLite never frees it,
// so it has to outlive the tables that use it.
int quorvex::VirtualXPathModuleInit(sqlite3 *db, ConnectionCache *cache) {
  return sqlite3_create_module_v2(db, "VirtualXPath", &kVirtualXPathModule, cache, nullptr);
}
