// Refusing direct-only calls that a stored schema makes, the trust that stored file-backed
// virtual tables need, and the count of stored objects that would need either.
#include "quorvex/runtime/registry_guard.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quorvex/runtime/connection_state.hpp"
#include "quorvex/runtime/registry.h"

namespace quorvex {
namespace {

bool wordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool nameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Skips blanks and comments from text[i]; the index of the next other character.
size_t skipBlanks(const char *text, size_t i) {
  for (;;) {
    while (blank(text[i])) i++;
    if (text[i] == '-' && text[i + 1] == '-') {
      while (text[i] != '\0' && text[i] != '\n') i++;
    } else if (text[i] == '/' && text[i + 1] == '*') {
      i += 2;
      while (text[i] != '\0' && !(text[i] == '*' && text[i + 1] == '/')) i++;
      if (text[i] != '\0') i += 2;
    } else {
      return i;
    }
  }
}

// One token of an SQL text, by SQLite's rules. Names are bare words (keywords among them) and
// quoted identifiers ("x", [x], `x`), dequoted; literals, blobs, numbers and parameters carry
// no text, since no call can hide in them.
enum class TokenKind { Name, Quoted, Literal, Open, Close, Comma, Dot, Star, End, Operator };

struct Token {
  TokenKind kind;
  std::string text;  // Name and Quoted: the identifier as SQLite reads it
};

// The text between the quote at sql[i] and its closing quote, a doubled closing quote
// standing for one ([...] has no escape); i moves past the closing quote. False when the text
// ends first (SQLite's tokenizer gives up there: nothing after it is code).
bool readQuoted(const char *sql, size_t &i, std::string &out) {
  const char close = sql[i] == '[' ? ']' : sql[i];
  const bool doubles = sql[i] != '[';
  for (i++; sql[i] != '\0'; i++) {
    if (sql[i] == close) {
      if (doubles && sql[i + 1] == close) {
        out += close;
        i++;
        continue;
      }
      i++;
      return true;
    }
    out += sql[i];
  }
  return false;
}

// A number as SQLite's tokenizer reads it from sql[i]: a hexadecimal integer ends at its last
// hex digit; a decimal one takes a fraction and an exponent (a sign only before a digit), and
// identifier characters glued to it make one illegal token with it.
size_t numberEnd(const char *sql, size_t i) {
  if (sql[i] == '0' && (sql[i + 1] == 'x' || sql[i + 1] == 'X') && hexDigit(sql[i + 2])) {
    i += 3;
    while (hexDigit(sql[i])) i++;
    return i;
  }
  while (digit(sql[i])) i++;
  if (sql[i] == '.') {
    i++;
    while (digit(sql[i])) i++;
  }
  if ((sql[i] == 'e' || sql[i] == 'E') &&
      (digit(sql[i + 1]) || ((sql[i + 1] == '+' || sql[i + 1] == '-') && digit(sql[i + 2])))) {
    i += 2;
    while (digit(sql[i])) i++;
  }
  while (wordChar(sql[i])) i++;
  return i;
}

std::vector<Token> tokenize(const char *sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  for (;;) {
    i = skipBlanks(sql, i);
    const char c = sql[i];
    if (c == '\0') break;
    if ((c == 'x' || c == 'X') && sql[i + 1] == '\'') {
      i++;
      std::string ignored;
      if (!readQuoted(sql, i, ignored)) break;
      tokens.push_back({TokenKind::Literal, {}});
    } else if (c == '\'') {
      std::string ignored;
      if (!readQuoted(sql, i, ignored)) break;
      tokens.push_back({TokenKind::Literal, {}});
    } else if (c == '"' || c == '`' || c == '[') {
      Token t{TokenKind::Quoted, {}};
      if (!readQuoted(sql, i, t.text)) break;
      tokens.push_back(std::move(t));
    } else if (nameStart(c)) {
      const size_t from = i;
      while (wordChar(sql[i])) i++;
      tokens.push_back({TokenKind::Name, std::string(sql + from, i - from)});
    } else if (digit(c) || (c == '.' && digit(sql[i + 1]))) {
      i = numberEnd(sql, i);
      tokens.push_back({TokenKind::Literal, {}});
    } else if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') {
      // ?NNN, :name, @name, $name (with Tcl's :: and (...) suffix), #name
      i++;
      while (wordChar(sql[i]) || (c == '$' && sql[i] == ':' && sql[i + 1] == ':')) i += sql[i] == ':' ? 2 : 1;
      if (c == '$' && sql[i] == '(') {
        while (sql[i] != '\0' && sql[i] != ')' && !blank(sql[i])) i++;
        if (sql[i] == ')') i++;
      }
      tokens.push_back({TokenKind::Literal, {}});
    } else {
      i++;
      const TokenKind kind = c == '('   ? TokenKind::Open
                             : c == ')' ? TokenKind::Close
                             : c == ',' ? TokenKind::Comma
                             : c == '.' ? TokenKind::Dot
                             : c == ';' ? TokenKind::End
                             : c == '*' ? TokenKind::Star
                                        : TokenKind::Operator;
      tokens.push_back({kind, {}});
    }
  }
  return tokens;
}

bool sameWord(const std::string &a, const char *b) {
  return a.size() == std::strlen(b) && sqlite3_strnicmp(a.c_str(), b, static_cast<int>(a.size())) == 0;
}

bool isWord(const Token &t, const char *word) { return t.kind == TokenKind::Name && sameWord(t.text, word); }

bool oneOf(const Token &t, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (isWord(t, w)) return true;
  return false;
}

// The keywords of SQLite 3.40 after which an expression may begin (besides FROM in
// IS [NOT] DISTINCT FROM and ON as a join constraint, placed by the reader itself). The bounds
// of a window frame are no such place: SQLite resolves no call there.
constexpr std::initializer_list<const char *> kBeforeExpression = {
    "SELECT",  "DISTINCT", "ALL",   "WHERE",  "HAVING", "AND",   "OR",     "NOT",      "IS",
    "CASE",    "WHEN",     "THEN",  "ELSE",   "LIKE",   "GLOB",  "REGEXP", "MATCH",    "ESCAPE",
    "BETWEEN", "BY",       "LIMIT", "OFFSET", "ROWS",   "RANGE", "GROUPS", "RETURNING"};
// Keywords whose "(" holds expressions or a subquery.
constexpr std::initializer_list<const char *> kBeforeExpressionList = {"VALUES", "CHECK",  "DEFAULT", "AS",
                                                                       "EXISTS", "FILTER", "OVER",    "CAST",
                                                                       "IN",     "FROM",   "JOIN",    "ON"};

// What a parenthesis level (or the statement itself) is in: a list of names (columns, CTE
// columns, type arguments), a list of expressions, or the clause last begun there.
enum class Clause { Names, Expressions, Select, From, By, Returning, Limit, Frame, Other };

bool commaSeparatesExpressions(Clause c) {
  return c == Clause::Expressions || c == Clause::Select || c == Clause::By || c == Clause::Returning ||
         c == Clause::Limit;
}

void enterClause(Clause &clause, const Token &t, const Token *before) {
  if (isWord(t, "SELECT"))
    clause = Clause::Select;
  else if (isWord(t, "FROM"))
    clause = before != nullptr && isWord(*before, "DISTINCT") ? clause : Clause::From;
  else if (isWord(t, "JOIN"))
    clause = Clause::From;
  else if (isWord(t, "BY"))
    clause = Clause::By;
  else if (isWord(t, "RETURNING"))
    clause = Clause::Returning;
  else if (oneOf(t, {"LIMIT", "OFFSET"}))
    clause = Clause::Limit;
  else if (oneOf(t, {"ROWS", "RANGE", "GROUPS"}))
    clause = Clause::Frame;
  else if (oneOf(t, {"WHERE", "HAVING",  "GROUP",  "ORDER",    "PARTITION", "WINDOW",    "VALUES", "SET",   "WITH",
                     "INTO",  "UPDATE",  "INSERT", "DELETE",   "REPLACE",   "CREATE",    "BEGIN",  "TABLE", "VIEW",
                     "INDEX", "TRIGGER", "DO",     "CONFLICT", "UNION",     "INTERSECT", "EXCEPT", "USING"}))
    clause = Clause::Other;
}

// The number of arguments of the call whose "(" is tokens[open], or -1 when it never closes.
int callArgumentCount(const std::vector<Token> &tokens, size_t open) {
  int depth = 0, commas = 0;
  bool any = false, onlyStar = true;
  for (size_t i = open; i < tokens.size(); i++) {
    const TokenKind k = tokens[i].kind;
    if (k == TokenKind::Open) {
      if (depth++ > 0) {
        any = true;
        onlyStar = false;
      }
    } else if (k == TokenKind::Close) {
      if (--depth == 0) return !any || (onlyStar && commas == 0) ? 0 : commas + 1;
    } else if (k == TokenKind::Comma && depth == 1) {
      commas++;
    } else {
      any = true;
      if (k != TokenKind::Star) onlyStar = false;
    }
  }
  return -1;
}

using Calls = std::vector<std::pair<std::string, int>>;  // lower-case name, argument count

std::string lowerAscii(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Every call of the text as SQLite's parser reads it: a name followed by "(" where an
// expression may begin. A name anywhere else (a table, a table-valued function, a CTE or a
// column list, a type) is no call, and neither is a name in a place this reader cannot tell.
Calls findCalls(const std::vector<Token> &tokens) {
  Calls calls;
  std::vector<Clause> levels{Clause::Names};
  // Per token: a name that is a call, or that names a table in a FROM clause.
  std::vector<char> isCall(tokens.size(), 0), inFrom(tokens.size(), 0);
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token &t = tokens[i];
    const Token *before = i > 0 ? &tokens[i - 1] : nullptr;
    Clause &clause = levels.back();
    if (t.kind == TokenKind::End) {
      levels.assign(1, Clause::Names);
      continue;
    }
    if (t.kind == TokenKind::Close) {
      if (levels.size() > 1) levels.pop_back();
      continue;
    }
    if (t.kind == TokenKind::Open) {
      bool expressions = false;
      if (before == nullptr) {
        expressions = false;
      } else if (before->kind == TokenKind::Operator || before->kind == TokenKind::Star ||
                 before->kind == TokenKind::Open) {
        expressions = true;
      } else if (before->kind == TokenKind::Comma) {
        expressions = clause != Clause::Names;
      } else if (before->kind == TokenKind::Name || before->kind == TokenKind::Quoted) {
        const size_t b = i - 1;
        expressions = isCall[b] || inFrom[b] ||
                      (before->kind == TokenKind::Name &&
                       (oneOf(*before, kBeforeExpression) || oneOf(*before, kBeforeExpressionList)));
      }
      levels.push_back(expressions ? Clause::Expressions : Clause::Names);
      continue;
    }
    if (t.kind != TokenKind::Name && t.kind != TokenKind::Quoted) continue;
    // Where this name stands.
    bool expressionStart = false;
    if (before == nullptr) {
      expressionStart = false;
    } else if (before->kind == TokenKind::Operator || before->kind == TokenKind::Star) {
      expressionStart = true;
    } else if (before->kind == TokenKind::Open) {
      expressionStart = clause == Clause::Expressions;
    } else if (before->kind == TokenKind::Comma) {
      expressionStart = commaSeparatesExpressions(clause);
      inFrom[i] = clause == Clause::From;
    } else if (before->kind == TokenKind::Dot) {
      inFrom[i] = i >= 2 && inFrom[i - 2];
    } else if (before->kind == TokenKind::Name) {
      if (isWord(*before, "FROM")) {
        const bool distinctFrom = i >= 2 && isWord(tokens[i - 2], "DISTINCT");
        expressionStart = distinctFrom;
        inFrom[i] = !distinctFrom;
      } else if (isWord(*before, "JOIN")) {
        inFrom[i] = 1;
      } else if (isWord(*before, "ON")) {
        expressionStart = clause == Clause::From;
      } else {
        expressionStart = oneOf(*before, kBeforeExpression);
      }
    }
    if (clause == Clause::Frame) expressionStart = false;
    const bool opens = i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Open;
    // The keywords that take "(" themselves (EXISTS, CAST, NOT, ...) are no calls.
    const bool structural = t.kind == TokenKind::Name &&
                            (oneOf(t, kBeforeExpression) || oneOf(t, kBeforeExpressionList) ||
                             oneOf(t, {"RAISE", "ROWS", "RANGE", "GROUPS"}));
    if (expressionStart && opens && !structural) {
      isCall[i] = 1;
      calls.emplace_back(lowerAscii(t.text), callArgumentCount(tokens, i + 1));
    } else if (t.kind == TokenKind::Name) {
      enterClause(clause, t, before);
    }
  }
  return calls;
}

bool callsIn(const Calls &calls, const char *name, int argCount) {
  const std::string lower = lowerAscii(name);
  for (const auto &[n, args] : calls)
    if (n == lower && (args < 0 || argCount < 0 || args == argCount)) return true;
  return false;
}

bool isRelaxedOrDirect(const SqlRegistration &r) { return r.relaxedOnly || (r.sqlFlags & SQLITE_DIRECTONLY) != 0; }

// The names of the direct-only registrations (the relaxed group among them), lower case.
const std::unordered_set<std::string> &guardedNames() {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> out;
    for (const SqlRegistration &r : sqlRegistrations())
      if (isRelaxedOrDirect(r)) out.insert(lowerAscii(r.name));
    return out;
  }();
  return names;
}

bool asciiWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Adds every direct-only name that the text holds as a word (ASCII letters, digits and "_";
// anything else, quotes, "$" and non-ASCII bytes included, ends a word), wherever it stands.
void addMentions(const char *text, std::unordered_set<std::string> &mentioned) {
  const std::unordered_set<std::string> &names = guardedNames();
  for (size_t i = 0; text[i] != '\0';) {
    if (!asciiWordChar(text[i])) {
      i++;
      continue;
    }
    const size_t from = i;
    while (asciiWordChar(text[i])) i++;
    std::string word = lowerAscii(std::string(text + from, i - from));
    if (names.count(word) != 0) mentioned.insert(std::move(word));
  }
}

// The names that a stored trigger or view may not even mention: the file functions.
constexpr const char *kFileFunctions[] = {"BlobFromFile", "BlobToFile", "XB_LoadXML", "XB_StoreXML"};
constexpr const char *kFileModules[] = {"VirtualShape", "VirtualDbf", "VirtualText", "VirtualXL"};

bool containsNoCase(const char *text, const char *word) {
  const size_t n = std::strlen(word);
  for (size_t i = 0; text[i] != '\0'; i++)
    if (sqlite3_strnicmp(text + i, word, static_cast<int>(n)) == 0) return true;
  return false;
}

bool trustsSchemas(sqlite3 *db) {
  int on = 1;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &on) != SQLITE_OK) return false;
  return on != 0;
}

}  // namespace

bool sqlCallsFunction(const char *sql, const char *name, int argCount) {
  if (sql == nullptr || name == nullptr) return false;
  return callsIn(findCalls(tokenize(sql)), name, argCount);
}

bool mentionsName(const char *sql, const char *name) {
  if (sql == nullptr || name == nullptr) return false;
  const size_t n = std::strlen(name);
  for (size_t i = 0; sql[i] != '\0'; i++) {
    if (sqlite3_strnicmp(sql + i, name, static_cast<int>(n)) != 0) continue;
    if ((i == 0 || !asciiWordChar(sql[i - 1])) && !asciiWordChar(sql[i + n])) return true;
  }
  return false;
}

// What the guard keeps of one connection: the calls of each prepared statement it has read
// (with its text, compared on each call: a cost in the statement's length, never the schema's),
// and per attached schema the direct-only names its stored objects mention (for TEMP: the
// calls its triggers and views make), each as of the schema version it was read at.
struct GuardMemo {
  struct Statement {
    std::string sql;  // the text the calls were read from
    Calls calls;
    bool checks = false;  // it runs the integrity checks, which evaluate stored CHECKs
  };
  // What says that nothing can have changed a schema since it was read. The schema version
  // alone does not: anyone may set it back, and SQLite then runs whatever the file holds once
  // it reloads its schemas. The pager's data version moves with every commit to the file, this
  // connection's and any other's; the file's identity, size and time of change tell a file put
  // in place of another at the same path (attached again) from the one that was read.
  struct FileKey {
    unsigned dataVersion = 0;
    bool onDisk = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FileKey &o) const {
      return dataVersion == o.dataVersion && onDisk == o.onDisk && device == o.device && inode == o.inode &&
             size == o.size && modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
    }
  };
  struct Schema {
    std::string name, file;
    FileKey key;
    int schemaVersion = -1;
    bool readable = false;
    std::string content;                        // the texts read, for a schema without a file identity
    std::unordered_set<std::string> mentioned;  // stored schemas
    Calls calls;                                // TEMP
  };
  sqlite3 *db = nullptr;
  std::unordered_map<const sqlite3_stmt *, Statement> statements;
  std::vector<Schema> schemas;  // by schema index
};

namespace {

void releaseGuardMemo(ConnectionCache *cache) {
  if (cache == nullptr || !quorvexCacheIsValid(cache) || cache->state == nullptr) return;
  delete cache->state->guard;
  cache->state->guard = nullptr;
}

// The connection's memo in the cache that the guarded registration carries, or NULL: the
// guard then reads everything afresh.
GuardMemo *memoOf(sqlite3_context *context, sqlite3 *db) {
  auto *cache = static_cast<ConnectionCache *>(sqlite3_user_data(context));
  if (cache == nullptr || !quorvexCacheIsValid(cache) || cache->state == nullptr) return nullptr;
  GuardMemo *&memo = cache->state->guard;
  if (memo == nullptr) {
    addCacheReleaseHook(releaseGuardMemo);
    memo = new (std::nothrow) GuardMemo();
    if (memo == nullptr) return nullptr;
  }
  if (memo->db != db) {
    memo->statements.clear();
    memo->schemas.clear();
    memo->db = db;
  }
  return memo;
}

int schemaVersionOf(sqlite3 *db, const char *schema) {
  char *sql = sqlite3_mprintf("PRAGMA \"%w\".schema_version", schema);
  if (sql == nullptr) return -1;
  sqlite3_stmt *stmt = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    version = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_free(sql);
  return version;
}

// The stored SQL texts of one schema (for TEMP, of its triggers and views), each preceded by
// its length, as one text. False when the schema cannot be read.
bool readSchemaText(sqlite3 *db, bool temporary, const std::string &schema, std::string &out) {
  out.clear();
  char *sql = sqlite3_mprintf(temporary ? "SELECT sql FROM \"%w\".sqlite_master WHERE type IN ('trigger', 'view') "
                                          "AND sql IS NOT NULL"
                                        : "SELECT sql FROM \"%w\".sqlite_master WHERE sql IS NOT NULL",
                              schema.c_str());
  if (sql == nullptr) return false;
  sqlite3_stmt *stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int step;
  while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    if (text == nullptr) continue;
    out += std::to_string(std::strlen(text));
    out += ':';
    out += text;
  }
  sqlite3_finalize(stmt);
  return step == SQLITE_DONE;
}

// What the texts of readSchemaText hold: the names they mention, or for TEMP their calls.
void analyseSchemaText(bool temporary, const std::string &content, GuardMemo::Schema &entry) {
  entry.mentioned.clear();
  entry.calls.clear();
  for (size_t at = 0; at < content.size();) {
    const size_t colon = content.find(':', at);
    size_t length = 0;
    std::from_chars(content.data() + at, content.data() + colon, length);
    const std::string text = content.substr(colon + 1, length);
    at = colon + 1 + length;
    if (temporary) {
      Calls calls = findCalls(tokenize(text.c_str()));
      entry.calls.insert(entry.calls.end(), calls.begin(), calls.end());
    } else {
      addMentions(text.c_str(), entry.mentioned);
    }
  }
}

// Reads the stored SQL of one schema into entry. False when the schema cannot be read.
bool readSchema(sqlite3 *db, bool temporary, GuardMemo::Schema &entry) {
  std::string content;
  if (!readSchemaText(db, temporary, entry.name, content)) return false;
  analyseSchemaText(temporary, content, entry);
  return true;
}

// Whether the schema is kept in a file of the operating system's own VFS, the only kind whose
// identity, size and time of change move when another schema takes its place. A memory
// database, an image loaded with sqlite3_deserialize (the memdb VFS, which moves neither the
// data version nor the schema version) and a file of any other VFS may hold another schema
// under the same key: their schemas are read on every call.
bool hasFileIdentity(sqlite3 *db, const char *schema, const std::string &fileName) {
  if (fileName.empty()) return false;
  sqlite3_vfs *vfs = nullptr;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || vfs == nullptr ||
      vfs->zName == nullptr)
    return false;
  return std::strncmp(vfs->zName, "unix", 4) == 0 || std::strncmp(vfs->zName, "win32", 5) == 0;
}

GuardMemo::FileKey fileKeyOf(sqlite3 *db, const char *schema, const std::string &fileName) {
  GuardMemo::FileKey key;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_DATA_VERSION, &key.dataVersion) != SQLITE_OK) key.dataVersion = 0;
  struct stat st {};
  if (hasFileIdentity(db, schema, fileName) && ::stat(fileName.c_str(), &st) == 0) {
    key.onDisk = true;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    key.size = st.st_size;
    key.modifiedSeconds = static_cast<long long>(st.st_mtim.tv_sec);
    key.modifiedNanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
  }
  return key;
}

bool writableSchema(sqlite3 *db) {
  int on = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, -1, &on) != SQLITE_OK) return true;
  return on != 0;
}

// The schema at index, read afresh unless nothing can have changed it since: the same name,
// file, file key (above) and schema version (asked on every call: one small query and one
// stat per attached schema, whatever the schema's size). While the connection may write
// sqlite_master directly (writable_schema), nothing read is kept. A stored schema without a
// file identity (above) is read on every call and kept only by its very text: analysed again
// whenever any of it differs. TEMP, which no image can replace, is kept by its version.
const GuardMemo::Schema &schemaAt(sqlite3 *db, GuardMemo &memo, int index, const char *name) {
  if (memo.schemas.size() <= static_cast<size_t>(index)) memo.schemas.resize(static_cast<size_t>(index) + 1);
  GuardMemo::Schema &entry = memo.schemas[static_cast<size_t>(index)];
  const char *file = sqlite3_db_filename(db, name);
  const std::string fileName = file != nullptr ? file : "";
  const int schemaVersion = schemaVersionOf(db, name);
  const GuardMemo::FileKey key = fileKeyOf(db, name, fileName);
  if ((key.onDisk || index == 1) && entry.name == name && entry.file == fileName && entry.key == key &&
      schemaVersion >= 0 && schemaVersion == entry.schemaVersion && !writableSchema(db))
    return entry;
  // Without a file identity the key is the stored text itself: read on every call, analysed
  // again only when it differs from the text analysed last.
  if (!key.onDisk && index != 1 && !writableSchema(db)) {
    std::string content;
    const bool readable = readSchemaText(db, false, name, content);
    if (readable && entry.readable && entry.name == name && content == entry.content) return entry;
    entry.name = name;
    entry.file = fileName;
    entry.key = key;
    entry.readable = readable;
    if (readable) analyseSchemaText(false, content, entry);
    entry.content = readable ? std::move(content) : std::string();
    entry.schemaVersion = -1;
    return entry;
  }
  entry.name = name;
  entry.file = fileName;
  entry.key = key;
  entry.content.clear();
  entry.readable = readSchema(db, index == 1, entry);
  // An unreadable schema is read again on the next call.
  entry.schemaVersion = entry.readable ? schemaVersion : -1;
  return entry;
}

// Whether the TEMP triggers and views of the application call the function.
bool temporaryObjectsCall(sqlite3 *db, GuardMemo *memo, const char *name, int argCount) {
  if (sqlite3_db_name(db, 1) == nullptr) return false;
  if (memo != nullptr) {
    const GuardMemo::Schema &temp = schemaAt(db, *memo, 1, "temp");
    return temp.readable && callsIn(temp.calls, name, argCount);
  }
  GuardMemo::Schema fresh;
  fresh.name = "temp";
  return readSchema(db, true, fresh) && callsIn(fresh.calls, name, argCount);
}

// Whether a stored object of any schema but TEMP mentions the function (an unreadable schema
// may hold anything).
bool storedObjectsMention(sqlite3 *db, GuardMemo *memo, const char *name) {
  const std::string lower = lowerAscii(name);
  for (int i = 0;; i++) {
    const char *schema = sqlite3_db_name(db, i);
    if (schema == nullptr) break;
    if (i == 1) continue;
    if (memo != nullptr) {
      const GuardMemo::Schema &entry = schemaAt(db, *memo, i, schema);
      if (!entry.readable || entry.mentioned.count(lower) != 0) return true;
    } else {
      GuardMemo::Schema fresh;
      fresh.name = schema;
      if (!readSchema(db, false, fresh) || fresh.mentioned.count(lower) != 0) return true;
    }
  }
  if (memo != nullptr) {
    size_t count = 0;
    while (sqlite3_db_name(db, static_cast<int>(count)) != nullptr) count++;
    if (memo->schemas.size() > count) memo->schemas.resize(count);
  }
  return false;
}

// Whether a statement runs PRAGMA quick_check or integrity_check: they evaluate every CHECK
// constraint of the tables they check without writing. SQLite takes a pragma's name bare, quoted
// as an identifier or as a string, in any case, after a schema; whatever the spelling, it names
// the single result column of either pragma after the pragma it resolved, so that name decides,
// for a statement that is a PRAGMA (an EXPLAIN of one runs nothing). The table-valued forms
// (pragma_quick_check, pragma_integrity_check) prepare and step such a PRAGMA statement of their
// own while they are read, which is judged as any other running statement. A column, alias or
// table of those names in another statement runs no check.
bool runsIntegrityChecks(sqlite3_stmt *stmt, const std::vector<Token> &tokens) {
  size_t first = 0;
  while (first < tokens.size() && tokens[first].kind == TokenKind::End) first++;
  if (first == tokens.size() || !isWord(tokens[first], "PRAGMA")) return false;
  if (sqlite3_column_count(stmt) != 1) return false;
  const char *column = sqlite3_column_name(stmt, 0);
  // Without its name (out of memory) the pragma may be either.
  if (column == nullptr) return true;
  return sameWord(column, "quick_check") || sameWord(column, "integrity_check");
}

// The calls of a running statement, read once per prepared statement; *checks tells whether it
// runs the integrity checks (above).
bool statementCalls(GuardMemo *memo, sqlite3_stmt *stmt, const char *name, int argCount, bool *checks) {
  *checks = false;
  const char *sql = sqlite3_sql(stmt);
  if (sql == nullptr) return false;
  if (memo == nullptr) {
    const std::vector<Token> tokens = tokenize(sql);
    *checks = runsIntegrityChecks(stmt, tokens);
    return callsIn(findCalls(tokens), name, argCount);
  }
  auto found = memo->statements.find(stmt);
  // A statement prepared after another was finalized may sit at its address with its text at
  // the same place: the entry counts only while it holds the very same text.
  const std::string *kept = found != memo->statements.end() ? &found->second.sql : nullptr;
  if (kept == nullptr || std::strncmp(kept->c_str(), sql, kept->size() + 1) != 0) {
    // Statements finalized since are forgotten now and then.
    if (memo->statements.size() >= 256) memo->statements.clear();
    const std::vector<Token> tokens = tokenize(sql);
    found = memo->statements
                .insert_or_assign(stmt, GuardMemo::Statement{sql, findCalls(tokens), runsIntegrityChecks(stmt, tokens)})
                .first;
  }
  *checks = found->second.checks;
  return callsIn(found->second.calls, name, argCount);
}

// How deep the current thread is in the body of a guarded function: statements that run
// there are the library's own work, never the application's.
thread_local int t_libraryWork = 0;

bool refuseWith(sqlite3_context *context, char *message) {
  if (message == nullptr) {
    sqlite3_result_error_nomem(context);
    return false;
  }
  sqlite3_result_error(context, message, -1);
  sqlite3_free(message);
  return false;
}

bool refuseStored(sqlite3_context *context, const char *name, const char *why) {
  return refuseWith(context, sqlite3_mprintf("%s() cannot be called from a stored schema (a CHECK constraint, DEFAULT, "
                                             "generated column, index, view or trigger of a database)%s: it may only "
                                             "be called by a statement of the application",
                                             name, why));
}

}  // namespace

LibraryWork::LibraryWork() { t_libraryWork++; }
LibraryWork::~LibraryWork() { t_libraryWork--; }

bool calledByApplication(sqlite3_context *context, const char *name, int argCount) {
  if (t_libraryWork > 0)
    return refuseStored(context, name, " or reached through the statements of another such function");
  sqlite3 *db = sqlite3_context_db_handle(context);
  GuardMemo *memo = memoOf(context, db);
  bool called = false, writing = false;
  for (sqlite3_stmt *stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt)) {
    if (!sqlite3_stmt_busy(stmt)) continue;
    if (!sqlite3_stmt_readonly(stmt)) writing = true;
    // An integrity check runs stored CHECKs as a write does.
    bool checks = false;
    if (statementCalls(memo, stmt, name, argCount, &checks)) called = true;
    if (checks) writing = true;
  }
  // The application's own temporary triggers and views may call it, as SQLite lets them.
  if (!called) called = temporaryObjectsCall(db, memo, name, argCount);
  // While a statement writes (or runs the integrity checks), a CHECK constraint of any stored
  // table runs as part of it: when a stored object mentions the function at all, the call may be
  // the constraint's.
  const bool storedMay = writing && storedObjectsMention(db, memo, name);
  if (storedMay)
    return refuseStored(context, name, ", while a statement writes to a database whose stored objects name it");
  if (!called)
    return refuseWith(context,
                      sqlite3_mprintf("%s() is called, but no running statement of the application (nor one of its "
                                      "TEMP triggers or views) calls it: it runs only for a call written in the "
                                      "application's own statement",
                                      name));
  return true;
}

bool storedFileTableAllowed(sqlite3 *db, const char *module, char **error) {
  if (trustsSchemas(db)) return true;
  if (error != nullptr) {
    *error = sqlite3_mprintf(
        "[%s module] a table stored in the database may not open its file while PRAGMA trusted_schema is OFF: "
        "run PRAGMA trusted_schema = ON only for a database you trust, or create the table in this session",
        module);
  }
  return false;
}

bool definesFileTable(const char *sql) {
  if (sql == nullptr) return false;
  size_t i = skipBlanks(sql, 0);
  for (const char *word : {"CREATE", "VIRTUAL", "TABLE"}) {
    const size_t n = std::strlen(word);
    if (sqlite3_strnicmp(sql + i, word, static_cast<int>(n)) != 0 || wordChar(sql[i + n])) return false;
    i = skipBlanks(sql, i + n);
  }
  // the table name, perhaps "schema"."name", then USING
  for (;;) {
    if (sql[i] == '\0') return false;
    if (sqlite3_strnicmp(sql + i, "USING", 5) == 0 && (i == 0 || !wordChar(sql[i - 1])) && !wordChar(sql[i + 5])) break;
    if (sql[i] == '"' || sql[i] == '`' || sql[i] == '[' || sql[i] == '\'') {
      const char close = sql[i] == '[' ? ']' : sql[i];
      for (i++; sql[i] != '\0' && sql[i] != close; i++) {
      }
      if (sql[i] == '\0') return false;
    }
    i++;
  }
  i = skipBlanks(sql, i + 5);
  if (sql[i] == '"' || sql[i] == '`' || sql[i] == '[' || sql[i] == '\'') i++;
  size_t end = i;
  while (wordChar(sql[end])) end++;
  for (const char *module : kFileModules) {
    if (std::strlen(module) == end - i && sqlite3_strnicmp(sql + i, module, static_cast<int>(end - i)) == 0)
      return true;
  }
  return false;
}

int countUnsafeStoredObjects(sqlite3 *db) {
  int count = 0;
  for (int index = 0;; index++) {
    const char *schema = sqlite3_db_name(db, index);
    if (schema == nullptr) break;
    if (index == 1) continue;  // the connection's own TEMP objects are stored in no file
    char *sql = sqlite3_mprintf("SELECT type, sql FROM \"%w\".sqlite_master WHERE sql IS NOT NULL", schema);
    if (sql == nullptr) return -1;
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return -1;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
      const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
      if (type == nullptr || text == nullptr) continue;
      std::unordered_set<std::string> mentioned;
      addMentions(text, mentioned);
      bool unsafe = !mentioned.empty();
      if (!unsafe && (std::strcmp(type, "trigger") == 0 || std::strcmp(type, "view") == 0)) {
        for (const char *name : kFileFunctions) unsafe = unsafe || containsNoCase(text, name);
      }
      if (!unsafe && std::strcmp(type, "table") == 0) unsafe = definesFileTable(text);
      if (unsafe) count++;
    }
    sqlite3_finalize(stmt);
  }
  return count;
}

}  // namespace quorvex
