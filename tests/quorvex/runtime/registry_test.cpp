// The SQL surface after start-up: which registrations exist, under which security setting,
// and that every one of them survives NULL and wrongly typed arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/registry_raster_checks.h"

namespace {

using quorvex::SqlRegistration;

// With init false the connection stays plain and the caller may attach a cache later, as
// addedRegistrations does; the destructor then releases that one too. The database is closed
// before the cache is released, so the cache outlives whatever closing the database still runs.
struct Connection {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  explicit Connection(bool init = true) {
    sqlite3_open(":memory:", &db);
    if (init) {
      cache = quorvex_alloc_connection();
      quorvex_init_ex(db, cache, 0);
    }
  }
  ~Connection() {
    sqlite3_close(db);
    if (cache != nullptr) quorvex_cleanup_ex(cache);
  }
  // The error text of a statement, or "" when it ran.
  std::string error(const std::string &sql) const {
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // A failure without a message still gives "error", so an empty result means success and
    // nothing else. sqlite3_exec stops at the first failing statement, so with several in one
    // string the text is that of the first failure.
    std::string out = rc == SQLITE_OK ? "" : (err != nullptr ? err : "error");
    sqlite3_free(err);
    return out;
  }
};

// Sets the variable for one scope and unsets it afterwards, without bringing back an earlier
// value. Declare it before the Connection it is meant for, because the setting has to be in place
// when quorvex_init_ex runs. A null value means unset, which differs from an empty string; the
// tests try both.
class SecurityEnv {
 public:
  explicit SecurityEnv(const char *value) {
    if (value == nullptr)
      unsetenv("QUORVEX_SECURITY");
    else
      setenv("QUORVEX_SECURITY", value, 1);
  }
  ~SecurityEnv() { unsetenv("QUORVEX_SECURITY"); }
};

using Signature = std::pair<std::string, int>;

// Names are lowered because SQLite ignores their case, and the set merges rows that repeat the
// same name and argument count. Tests that look up a row here or in registeredFlags have to lower
// its name first.
std::set<Signature> userFunctions(sqlite3 *db) {
  std::set<Signature> out;
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT lower(name), narg FROM pragma_function_list WHERE builtin = 0", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out.emplace(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_int(stmt, 1));
  }
  sqlite3_finalize(stmt);
  return out;
}

// Takes the difference on one and the same connection, so functions that SQLite lists as not built
// in before the extension is attached are not counted.
size_t addedRegistrations() {
  Connection c(false);
  std::set<Signature> before = userFunctions(c.db);
  c.cache = quorvex_alloc_connection();
  quorvex_init_ex(c.db, c.cache, 0);
  std::set<Signature> after = userFunctions(c.db);
  size_t added = 0;
  for (const auto &s : after) added += before.count(s) == 0;
  return added;
}

struct Pinned {
  std::string name;
  int argCount;
  bool relaxed;
  int flags;  // SQLITE_INNOCUOUS or SQLITE_DIRECTONLY as the row gives them
};

// The published surface, one registration a line, in registration order.
std::vector<Pinned> pinnedSurface() {
  // The path starts from the source directory, so the working directory doesn't matter. A file
  // that can't be opened yields an empty list, which the caller has to check for.
  std::ifstream in(ORVANTA_SOURCE_DIR "/tests/quorvex/runtime/pinned_registrations.txt");
  std::vector<Pinned> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Pinned p{"", -1, false, 0};
    fields >> p.name >> p.argCount;
    // Marks may follow in any order and number, and unknown ones are skipped. A line "Foo 2 * D"
    // gives name Foo, 2 arguments, relaxed true and SQLITE_DIRECTONLY; "Foo 2" alone leaves
    // relaxed false and the flags 0.
    for (std::string mark; fields >> mark;) {
      if (mark == "*") p.relaxed = true;
      if (mark == "I") p.flags |= SQLITE_INNOCUOUS;
      if (mark == "D") p.flags |= SQLITE_DIRECTONLY;
    }
    out.push_back(p);
  }
  return out;
}

// The flags SQLite holds for each registration after start-up.
std::map<Signature, int> registeredFlags(sqlite3 *db) {
  std::map<Signature, int> out;
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT lower(name), narg, flags FROM pragma_function_list WHERE builtin = 0", -1, &stmt,
                     nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out[{reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_int(stmt, 1)}] |=
        sqlite3_column_int(stmt, 2);
  }
  sqlite3_finalize(stmt);
  return out;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

TEST(Registry, RowsFollowThePinnedOrder) {
  const auto rows = quorvex::sqlRegistrations();
  const std::vector<Pinned> pinned = pinnedSurface();
  ASSERT_FALSE(pinned.empty()) << "pinned_registrations.txt not read";
  // Has to be an ASSERT: the loop indexes both lists with the same i and would run past the
  // shorter one.
  ASSERT_EQ(rows.size(), pinned.size());
  for (size_t i = 0; i < rows.size(); i++) {
    // The comparison goes row by row, so one registration inserted in the middle makes the rows
    // after it differ too. The number in the message counts registrations, not lines of the text
    // file, which may hold blank and comment lines.
    EXPECT_EQ(rows[i].name, pinned[i].name) << "row " << i + 1;
    EXPECT_EQ(rows[i].argCount, pinned[i].argCount) << "row " << i + 1 << " " << rows[i].name;
    EXPECT_EQ(rows[i].relaxedOnly, pinned[i].relaxed) << "row " << i + 1 << " " << rows[i].name;
    EXPECT_EQ(rows[i].sqlFlags, pinned[i].flags) << "row " << i + 1 << " " << rows[i].name;
  }
  // No name and argument count twice, and every row is either a scalar or a whole aggregate.
  std::set<Signature> seen;
  for (const SqlRegistration &r : rows) {
    // Lowered names make two rows that differ only in case count as duplicates, which is how
    // SQLite would see them: the later one would replace the earlier.
    EXPECT_TRUE(seen.emplace(lower(r.name), r.argCount).second) << r.name << "/" << r.argCount;
    // The inequality works as an exclusive or. A row with neither a scalar nor a complete step and
    // final pair fails, and so does a row that has both.
    EXPECT_TRUE((r.scalar != nullptr) != (r.step != nullptr && r.final != nullptr)) << r.name;
    EXPECT_FALSE((r.sqlFlags & SQLITE_DIRECTONLY) && (r.sqlFlags & SQLITE_INNOCUOUS)) << r.name;
    EXPECT_EQ(r.sqlFlags & ~(SQLITE_DIRECTONLY | SQLITE_INNOCUOUS), 0) << r.name;
  }
}

TEST(Registry, AliasesShareTheirBaseCallbacks) {
  // An ST_ name whose remainder is registered is its exact alias.
  std::map<std::string, std::set<std::tuple<int, const void *, const void *, bool>>> forms;
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) {
    // Function pointers are cast to const void pointers so that callbacks of different types fit
    // in one ordered tuple. Comparing the sets then compares, for each argument count, the
    // callbacks and whether the cache is passed.
    forms[r.name].emplace(r.argCount, reinterpret_cast<const void *>(r.scalar), reinterpret_cast<const void *>(r.step),
                          r.withCache);
  }
  int aliases = 0;
  for (const auto &[name, f] : forms) {
    if (name.rfind("ST_", 0) == 0 && forms.count(name.substr(3))) {
      aliases++;
      // The whole sets must match, so an alias that lacks one of its base's argument counts fails
      // as well. The index operator can't insert during the loop, because the count above has
      // shown that the key exists.
      EXPECT_EQ(f, forms[name.substr(3)]) << name;
    }
  }
  // Keeps the test from passing on nothing, should the names stop matching the prefix.
  EXPECT_GT(aliases, 0);
  // and has its name's flags, argument count by argument count
  std::map<Signature, int> flags;
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) flags[{r.name, r.argCount}] = r.sqlFlags;
  for (const auto &[signature, f] : flags) {
    const auto &[name, argCount] = signature;
    if (name.rfind("ST_", 0) != 0) continue;
    auto base = flags.find({name.substr(3), argCount});
    if (base == flags.end()) continue;
    EXPECT_EQ(f, base->second) << name << "/" << argCount;
  }
}

// The relaxed group is one run between the BLOB type tests and the length functions, and SQLite
// holds each registration with the flags of its row (the relaxed group always direct-only).
TEST(Registry, RegisteredFlagsAreTheRowFlags) {
  const auto rows = quorvex::sqlRegistrations();
  // Starting values for an empty group: if no row is relaxed, first stays at rows.size() and the
  // ASSERT below stops the test before first and last are used as indexes.
  size_t first = rows.size(), last = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].relaxedOnly) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, rows.size());
  // Each row between the first and the last relaxed one must be relaxed too, which is what makes
  // the group a single run. The two names after this pin its place in the table.
  for (size_t i = first; i <= last; i++) EXPECT_TRUE(rows[i].relaxedOnly) << rows[i].name;
  EXPECT_STREQ(rows[first - 1].name, "CountUnsafeTriggers");
  EXPECT_STREQ(rows[last + 1].name, "GreatCircleLength");

  // Without the relaxed setting the group would not be registered and the lookup of its rows would
  // fail. The variable is declared before the connection so that it is set during start-up.
  SecurityEnv env("relaxed");
  Connection c;
  const std::map<Signature, int> flags = registeredFlags(c.db);
  for (const SqlRegistration &r : rows) {
    auto it = flags.find({lower(r.name), r.argCount});
    ASSERT_NE(it, flags.end()) << r.name << "/" << r.argCount;
    const int want = r.sqlFlags | (r.relaxedOnly ? SQLITE_DIRECTONLY : 0);
    // SQLite reports further bits, such as the text encoding, so only the two security flags are
    // compared. A relaxed row with sqlFlags 0 must still come out as SQLITE_DIRECTONLY.
    EXPECT_EQ(it->second & (SQLITE_DIRECTONLY | SQLITE_INNOCUOUS), want) << r.name << "/" << r.argCount;
  }
}

// What writes an administration, metadata, style or coverage table, or reads or writes a file,
// is direct-only: a stored schema never runs it.
TEST(Registry, WritersAndFileFunctionsAreDirectOnly) {
  // These are prefixes, matched with case from the start of the name: "Add" catches
  // AddGeometryColumn, while a name that merely contains "Add" further on is not caught. A new
  // writer whose name begins differently needs an entry here to be covered.
  const char *const writers[] = {"Init",    "Create",     "Register",  "Add",        "Recover",
                                 "Discard", "Drop",       "Update",    "Invalidate", "Disable",
                                 "Rebuild", "AutoFDO",    "AutoGPKG",  "InsertEpsg", "gpkgCreate",
                                 "gpkgAdd", "gpkgInsert", "SetStyled", "XB_Set",     "XB_Add"};
  int writersSeen = 0;
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) {
    const std::string name = r.name;
    bool writer = false;
    for (const char *prefix : writers) writer = writer || name.rfind(prefix, 0) == 0;
    // the constructors of geometries and documents write nothing
    if (name.rfind("CreateUUID", 0) == 0 || r.provider == quorvex::SqlProvider::SqlFunctions) writer = false;
    // The order counts: the exemption above runs first, so these two names are treated as writers
    // whatever the prefixes and the exemption said.
    if (name == "XB_Create" && r.argCount == 3) writer = true;  // reads the schema it names
    if (name == "XB_SchemaValidate") writer = true;
    if (!writer) continue;
    writersSeen++;
    EXPECT_TRUE((r.sqlFlags & SQLITE_DIRECTONLY) != 0 || r.relaxedOnly) << name << "/" << r.argCount;
  }
  // A floor that catches a prefix list which no longer matches the table, since the loop would
  // otherwise pass without checking much.
  EXPECT_GT(writersSeen, 60);
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) {
    const std::string name = r.name;
    // Picks functions by the word "File" in their name and demands the relaxed group, which is
    // stricter than the direct-only flag. The three names with FileId contain the word but are
    // exempt.
    if (name.find("File") != std::string::npos && name != "XB_GetFileId" && name != "XB_SetFileId" &&
        name != "XB_AddFileId") {
      EXPECT_TRUE(r.relaxedOnly) << name;
    }
  }
}

// Counts pairs of name and argument count, not names: IsValidRasterStatistics exists with two
// counts, so four names make 5. A query that yields no row gives -1, which can't be mistaken for a
// count.
int validatorRegistrations(sqlite3 *db) {
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(
      db,
      "SELECT count(DISTINCT lower(name) || '/' || narg) FROM pragma_function_list WHERE lower(name) IN ("
      "'isvalidnodatapixel', "
      "'isvalidrasterpalette', 'isvalidrasterstatistics', 'isvalidrastertile')",
      -1, &st, nullptr);
  const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}

void answerSeven(sqlite3_context *context, int, sqlite3_value **) { sqlite3_result_int(context, 7); }

// The raster validators are Quorvex's registrations; a provided table of checks answers for
// them (on connections attached before and after), and withdrawing it restores the stand-ins.
TEST(Registry, RasterValidatorsAnswerThroughProvidedChecks) {
  Connection before;
  // Five calls give five digits. The third and fourth are the two forms of
  // IsValidRasterStatistics, with 2 and with 3 arguments.
  const std::string calls =
      "SELECT IsValidNoDataPixel(x'00', 'UINT8', 1), IsValidRasterPalette(x'00', 'UINT8'), "
      "IsValidRasterStatistics('c', x'00'), IsValidRasterStatistics(x'00', 'UINT8', 1), "
      "IsValidRasterTile('c', 0, x'00', NULL)";
  // Prepares the statement anew on each call and returns "prepare" if that fails, so a missing
  // function shows up in the comparison instead of as an empty string.
  auto answers = [&](const Connection &c) {
    std::string out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(c.db, calls.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string("prepare");
    if (sqlite3_step(st) == SQLITE_ROW)
      for (int i = 0; i < 5; i++) out += std::to_string(sqlite3_column_int(st, i));
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(answers(before), "00000");
  static const quorvex_raster_checks checks = {answerSeven, nullptr, answerSeven, answerSeven};
  quorvex_set_raster_checks(&checks);
  Connection after;
  // This connection was attached before the table was provided, so the checks have to be looked up
  // when the function is called, not when it is registered.
  EXPECT_EQ(answers(before), "70777");
  EXPECT_EQ(answers(after), "70777");
  quorvex_set_raster_checks(nullptr);
  EXPECT_EQ(answers(after), "00000");
  // one registration of each name and count
  EXPECT_EQ(validatorRegistrations(after.db), 5);
}

TEST(Registry, SecuritySettingDecidesTheFileAccessGroup) {
  const auto rows = quorvex::sqlRegistrations();
  const size_t all = rows.size();
  // The number of rows left once the relaxed group is taken out. The ASSERT below makes sure the
  // two totals differ, or the cases could not tell the settings apart.
  const size_t strict =
      all - static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const auto &r) { return r.relaxedOnly; }));
  ASSERT_LT(strict, all);
  // Only the bare word counts, in any case. A space before or after it, an empty value, another
  // word or no variable at all leaves the group out.
  const struct {
    const char *value;
    bool relaxed;
  } cases[] = {{nullptr, false},  {"", false},       {"relaxed ", false}, {" relaxed", false},
               {"strict", false}, {"relaxed", true}, {"RELAXED", true},   {"ReLaXeD", true}};
  for (const auto &c : cases) {
    SecurityEnv env(c.value);
    EXPECT_EQ(addedRegistrations(), c.relaxed ? all : strict) << (c.value ? c.value : "(unset)");
    Connection conn;
    // Under the relaxed setting the call may fail for other reasons, so the test only rules out
    // the message for an unknown function.
    std::string err = conn.error("SELECT BlobFromFile('/dev/null')");
    if (!c.relaxed)
      EXPECT_EQ(err, "no such function: BlobFromFile");
    else
      EXPECT_NE(err, "no such function: BlobFromFile");
  }
}

TEST(Registry, FileAccessIsNeverReachableFromStoredSql) {
  SecurityEnv env("relaxed");
  Connection c;
  ASSERT_EQ(c.error("CREATE TABLE t(x); INSERT INTO t VALUES (1)"), "");
  // Creating the view succeeds because SQLite checks the use of a direct-only function when the
  // view is queried, not when it is stored. The trigger below behaves alike and is refused at the
  // next insert, so neither function gets to run.
  ASSERT_EQ(c.error("CREATE VIEW v AS SELECT BlobFromFile('/etc/passwd') AS b"), "");
  EXPECT_NE(c.error("SELECT * FROM v").find("unsafe use of BlobFromFile()"), std::string::npos);
  ASSERT_EQ(c.error("CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT BlobToFile(x'00', '/tmp/x'); END"), "");
  EXPECT_NE(c.error("INSERT INTO t VALUES (2)").find("unsafe use of BlobToFile()"), std::string::npos);
}

TEST(Registry, CaseOfNamesAndArgumentCounts) {
  Connection c;
  // SQLite matches function names without regard to case, so one registration answers all three
  // spellings.
  EXPECT_EQ(c.error("SELECT quorvex_version(), QUORVEX_VERSION(), Quorvex_Version()"), "");
  EXPECT_EQ(c.error("SELECT quorvex_version(1)"), "wrong number of arguments to function quorvex_version()");
  EXPECT_EQ(c.error("SELECT AsSvg(1, 2, 3, 4)"), "wrong number of arguments to function AsSvg()");
  // An unregistered name gives a different message from a registered one with the wrong count, so
  // this line pins that VoronoiDiagram does not exist with any number of arguments.
  EXPECT_EQ(c.error("SELECT VoronoiDiagram(NULL)"), "no such function: VoronoiDiagram");
}

TEST(Registry, CacheGoesOnlyToGeometryAndXmlCallbacks) {
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) {
    if (r.provider == quorvex::SqlProvider::Runtime || r.provider == quorvex::SqlProvider::GeoPackageBinary ||
        r.provider == quorvex::SqlProvider::Metadata) {
      EXPECT_FALSE(r.withCache) << r.name;
    }
    if (std::string(r.name) == "Area" || std::string(r.name) == "ST_Area") {
      // The cache depends on the form and not only on the name: Area with one argument gets it,
      // any other argument count of Area must not.
      EXPECT_EQ(r.withCache, r.argCount == 1) << r.name << "/" << r.argCount;
    }
  }
}

// Every registration, called with NULLs and with each wrong type at its arity, returns
// or fails cleanly; the sanitizers watch for the rest.
TEST(Registry, EveryRegistrationSurvivesNullAndWrongTypes) {
  // The relaxed setting brings the file functions in as well, so the whole table is exercised and
  // not just the strict part.
  SecurityEnv env("relaxed");
  Connection c;
  ASSERT_EQ(c.error("CREATE TABLE rows(v)"), "");
  const char *kinds[] = {
      "NULL", "0", "-1", "1.5", "'abc'", "''", "x'00'", "zeroblob(64)", "x'0001FFFFFFFF'", "9223372036854775807"};
  size_t statements = 0;
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) {
    // File output must not touch the file system: those names get NULL targets only.
    bool writes = std::string(r.name) == "BlobToFile" || std::string(r.name) == "XB_StoreXML" ||
                  std::string(r.name) == "ExportDXF";
    for (const char *kind : kinds) {
      if (writes && std::string(kind) != "NULL") continue;
      std::string sql = std::string("SELECT ") + r.name + "(";
      // All arguments of a call have the same kind: a function of two arguments gets "-1, -1" in
      // one round and "NULL, NULL" in another. Mixed kinds are not tried, and a function without
      // arguments runs the same call ten times.
      for (int a = 0; a < r.argCount; a++) sql += (a ? ", " : "") + std::string(kind);
      sql += ")";
      // Aggregates get two rows, so the step callback also runs on a state that an earlier row has
      // already set up.
      if (r.step != nullptr) sql += " FROM (SELECT 1 UNION ALL SELECT 2)";
      // The result is dropped on purpose, since an SQL error is a proper answer to a wrong
      // argument. What fails the test is a crash or a sanitizer report.
      c.error(sql);
      statements++;
    }
  }
  // The floor works out at four statements for each registration: 100 rows must give more than
  // 400. Ordinary rows give ten and the writing ones a single one, so this only fails if most
  // calls were skipped.
  EXPECT_GT(statements, 8 * quorvex::sqlRegistrations().size() / 2);
}

// Every registered function is built: none answers that its operation is missing.
TEST(Registry, EveryFunctionIsBuilt) {
  SecurityEnv env("relaxed");
  Connection c;
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) {
    // Passes NULL for each argument, so the call reaches the callback with the right count. Other
    // errors are accepted; only the words "not available" fail.
    std::string sql = std::string("SELECT ") + r.name + "(";
    for (int a = 0; a < r.argCount; a++) sql += a ? ", NULL" : "NULL";
    sql += ")";
    EXPECT_EQ(c.error(sql).find("not available"), std::string::npos) << sql;
  }
}

TEST(Registry, ElevenModulesAreRegistered) {
  Connection c;
  const char *modules[] = {"VirtualShape",        "VirtualDbf",  "VirtualText", "VirtualXL",
                           "VirtualNetwork",      "MbrCache",    "VirtualFDO",  "VirtualBBox",
                           "VirtualSpatialIndex", "VirtualGPKG", "VirtualXPath"};
  // Each module judges the argument by its own rules.
  for (const char *m : modules) {
    // The argument "a" need not suit the module, so creation may fail. Only an unknown module or
    // one without an implementation counts against it.
    std::string err = c.error(std::string("CREATE VIRTUAL TABLE vt_") + m + " USING " + m + "(a)");
    EXPECT_EQ(err.find("no such module"), std::string::npos) << m << ": " << err;
    EXPECT_EQ(err.find("not available"), std::string::npos) << m << ": " << err;
  }
  // rtree is SQLite's own module and not one of the eleven; this checks that the SQLite in use has
  // it.
  EXPECT_EQ(c.error("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)"), "");
}

TEST(Registry, NullCacheRegistersNothing) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  testing::internal::CaptureStderr();
  quorvex_init_ex(db, nullptr, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ERROR unable to initialize the Quorvex extension: NULL cache !!!\n");
  sqlite3_stmt *stmt = nullptr;
  // A prepare that fails on a basic function shows that start-up stopped before registering it.
  // The statement stays null then, and sqlite3_finalize accepts null.
  EXPECT_NE(sqlite3_prepare_v2(db, "SELECT quorvex_version()", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
