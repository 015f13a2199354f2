// Refusing direct-only calls that a stored schema makes, the trust that stored file-backed
// virtual tables need, and the count of stored objects that would need either.
#include "quorvex/runtime/registry_guard.h"

#include <cstring>
#include <string>
#include <vector>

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
enum class TokenKind { Name, Literal, Open, Close, Comma, Dot, Star, Other };

struct Token {
  TokenKind kind;
  std::string text;  // Name: the identifier as SQLite reads it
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
      Token t{TokenKind::Name, {}};
      if (!readQuoted(sql, i, t.text)) break;
      tokens.push_back(std::move(t));
    } else if (nameStart(c)) {
      const size_t from = i;
      while (wordChar(sql[i])) i++;
      tokens.push_back({TokenKind::Name, std::string(sql + from, i - from)});
    } else if (digit(c) || (c == '.' && digit(sql[i + 1]))) {
      while (wordChar(sql[i]) || sql[i] == '.' ||
             ((sql[i] == '+' || sql[i] == '-') && (sql[i - 1] == 'e' || sql[i - 1] == 'E')))
        i++;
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
                             : c == '*' ? TokenKind::Star
                                        : TokenKind::Other;
      tokens.push_back({kind, {}});
    }
  }
  return tokens;
}

bool sameWord(const std::string &a, const char *b) {
  return a.size() == std::strlen(b) && sqlite3_strnicmp(a.c_str(), b, static_cast<int>(a.size())) == 0;
}

// Words after which a name followed by "(" names a table, a view or an index, not a call.
bool namesObjectAfter(const std::vector<Token> &tokens, size_t i) {
  if (i == 0) return false;
  const Token &before = tokens[i - 1];
  if (before.kind == TokenKind::Dot) return true;  // schema.name(: functions have no schema
  if (before.kind != TokenKind::Name) return false;
  for (const char *word :
       {"INTO", "TABLE", "UPDATE", "VIEW", "INDEX", "TRIGGER", "REFERENCES", "EXISTS", "FROM", "JOIN"})
    if (sameWord(before.text, word)) return true;
  // CREATE [UNIQUE] INDEX name ON table(columns)
  return sameWord(before.text, "ON") && !tokens.empty() && sameWord(tokens[0].text, "CREATE");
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

bool isRelaxedOrDirect(const SqlRegistration &r) { return r.relaxedOnly || (r.sqlFlags & SQLITE_DIRECTONLY) != 0; }

// The names that a stored trigger or view may not even mention: the file functions.
constexpr const char *kFileFunctions[] = {"BlobFromFile", "BlobToFile", "XB_LoadXML", "XB_StoreXML"};
constexpr const char *kFileModules[] = {"VirtualShape", "VirtualDbf", "VirtualText", "VirtualXL"};

bool containsNoCase(const char *text, const char *word) {
  const size_t n = std::strlen(word);
  for (size_t i = 0; text[i] != '\0'; i++)
    if (sqlite3_strnicmp(text + i, word, static_cast<int>(n)) == 0) return true;
  return false;
}

// Whether the stored SQL calls any direct-only registration.
bool callsDirectOnly(const char *sql) {
  for (const SqlRegistration &r : sqlRegistrations())
    if (isRelaxedOrDirect(r) && sqlCallsFunction(sql, r.name, r.argCount)) return true;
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
  const std::vector<Token> tokens = tokenize(sql);
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    if (tokens[i].kind != TokenKind::Name || tokens[i + 1].kind != TokenKind::Open) continue;
    if (!sameWord(tokens[i].text, name) || namesObjectAfter(tokens, i)) continue;
    const int args = callArgumentCount(tokens, i + 1);
    if (args >= 0 && (argCount < 0 || args == argCount)) return true;
  }
  return false;
}

namespace {

// How deep the current thread is in the body of a guarded function: statements that run
// there are the library's own work, never the application's.
thread_local int t_libraryWork = 0;

// The stored SQL of the objects of the given types, of the temporary schema or of every
// other one, that calls name with argCount arguments.
bool storedObjectCalls(sqlite3 *db, bool temporary, const char *types, const char *name, int argCount) {
  std::vector<std::string> schemas;
  if (temporary) {
    schemas.emplace_back("temp");
  } else {
    sqlite3_stmt *list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_database_list WHERE name <> 'temp'", -1, &list, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(list) == SQLITE_ROW)
        schemas.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
    }
    sqlite3_finalize(list);
  }
  for (const std::string &schema : schemas) {
    char *sql = sqlite3_mprintf("SELECT sql FROM \"%w\".sqlite_master WHERE type IN (%s) AND sql IS NOT NULL",
                                schema.c_str(), types);
    if (sql == nullptr) return true;
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_free(sql);
    // A schema that cannot be read may hold anything.
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return !temporary;
    }
    bool found = false;
    while (!found && sqlite3_step(stmt) == SQLITE_ROW)
      found = sqlCallsFunction(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), name, argCount);
    sqlite3_finalize(stmt);
    if (found) return true;
  }
  return false;
}

bool refuse(sqlite3_context *context, const char *name, const char *why) {
  char *message = sqlite3_mprintf(
      "%s() cannot be called from a stored schema (a CHECK constraint, DEFAULT, generated column, index, view or "
      "trigger of a database)%s: it may only be called by a statement of the application",
      name, why);
  if (message == nullptr) {
    sqlite3_result_error_nomem(context);
    return false;
  }
  sqlite3_result_error(context, message, -1);
  sqlite3_free(message);
  return false;
}

}  // namespace

LibraryWork::LibraryWork() { t_libraryWork++; }
LibraryWork::~LibraryWork() { t_libraryWork--; }

bool calledByApplication(sqlite3_context *context, const char *name, int argCount) {
  if (t_libraryWork > 0) return refuse(context, name, " or reached through the statements of another such function");
  sqlite3 *db = sqlite3_context_db_handle(context);
  bool called = false, writing = false;
  for (sqlite3_stmt *stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt)) {
    if (!sqlite3_stmt_busy(stmt)) continue;
    if (!sqlite3_stmt_readonly(stmt)) writing = true;
    if (!called) called = sqlCallsFunction(sqlite3_sql(stmt), name, argCount);
  }
  // The application's own temporary triggers and views may call it, as SQLite lets them.
  if (!called) called = storedObjectCalls(db, true, "'trigger','view'", name, argCount);
  if (!called) return refuse(context, name, "");
  // While a statement writes, a CHECK constraint of any stored table that calls the function
  // runs as part of it: the call may be the constraint's, not the application's.
  if (writing && storedObjectCalls(db, false, "'table','index'", name, argCount))
    return refuse(context, name, ", while a statement writes to a database whose stored tables call it");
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
  std::vector<std::string> schemas;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_database_list", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return -1;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW)
    schemas.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  int count = 0;
  for (const std::string &schema : schemas) {
    char *sql = sqlite3_mprintf("SELECT type, sql FROM \"%w\".sqlite_master WHERE sql IS NOT NULL", schema.c_str());
    if (sql == nullptr) return -1;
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
      bool unsafe = callsDirectOnly(text);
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
