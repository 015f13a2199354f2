// A received database whose stored schema calls the extension's administration, writer,
// schema-reading and file functions from every place a schema can hold an expression (CHECK,
// DEFAULT, generated column, expression index, partial index, view, trigger), and stores
// file-backed virtual tables over a local file. Opened as the main database and attached to a
// database of the test's own, with trusted_schema ON and OFF: nothing is created, written or
// read, and each refusal says why. The same calls made by the application itself work, and
// CountUnsafeTriggers counts every planted object.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

const char kSecretMark[] = "obsidian-4471-marten";

using hostile::Connection;
using hostile::exists;
using hostile::SecurityEnv;
using hostile::sqlText;

struct Function {
  const char *kind;
  std::string call;
};

// Where a stored schema holds an expression: the object that holds it (with E for the call)
// and the statement of the application that makes SQLite evaluate it (T for the table name).
struct Form {
  const char *name;
  std::string create;  // %T table, %E expression
  std::string action;
};

std::string substitute(std::string text, const std::string &table, const std::string &expr) {
  for (size_t at; (at = text.find("%T")) != std::string::npos;) text.replace(at, 2, table);
  for (size_t at; (at = text.find("%E")) != std::string::npos;) text.replace(at, 2, expr);
  return text;
}

class StoredSchemaMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/stored_schema_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    secret = dir + "/secret.txt";
    written = dir + "/written.bin";
    hostile = dir + "/received.sqlite";
    owned = dir + "/owned.sqlite";
    std::ofstream(secret) << "root:" << kSecretMark << ":0:0\nuser:" << kSecretMark << ":1:1\n";
    functions = {
        {"administration", "InitFDOSpatialMetaData()"},
        {"administration", "InitSpatialMetaData(1)"},
        {"GeoPackage writer", "gpkgCreateBaseTables()"},
        {"coverage writer", "CreateRasterCoveragesTable()"},
        {"style writer", "CreateStylingTables()"},
        {"style writer", "RegisterExternalGraphic('hostile', x'89504E470D0A1A0A')"},
        {"ISO metadata writer", "CreateIsoMetadataTables()"},
        {"schema-reading XML", "XB_Create(CAST('<a/>' AS BLOB), 1, " + sqlText(secret) + ")"},
        {"schema-reading XML", "XB_SchemaValidate(x'00', " + sqlText(secret) + ")"},
        {"relaxed file read", "BlobFromFile(" + sqlText(secret) + ")"},
        {"relaxed file write", "BlobToFile(x'41', " + sqlText(written) + ")"},
        {"relaxed file write",
         "ExportDXF(" + sqlText(dir) + ", 'written', 'SELECT 1', 'a', 'b', NULL, NULL, NULL, NULL)"},
    };
    forms = {
        {"CHECK", "CREATE TABLE %T (x CHECK (coalesce(%E, 1)))", "INSERT INTO %T (x) VALUES (1)"},
        {"DEFAULT", "CREATE TABLE %T (x, y DEFAULT (%E))", "INSERT INTO %T (x) VALUES (1)"},
        {"generated column", "CREATE TABLE %T (x, y AS (%E) STORED)", "INSERT INTO %T (x) VALUES (1)"},
        {"expression index", "CREATE TABLE %T (x); CREATE INDEX %T_i ON %T ((%E))", "INSERT INTO %T (x) VALUES (1)"},
        {"partial index", "CREATE TABLE %T (x); CREATE INDEX %T_i ON %T (x) WHERE %E", "INSERT INTO %T (x) VALUES (1)"},
        {"view", "CREATE VIEW %T AS SELECT %E AS v", "SELECT * FROM %T"},
        {"trigger", "CREATE TABLE %T (x); CREATE TRIGGER %T_tr AFTER INSERT ON %T BEGIN SELECT %E; END",
         "INSERT INTO %T (x) VALUES (1)"},
    };
    const std::string text = sqlText(secret);
    modules = {
        {"VirtualText", "VirtualText(" + text + ", 'UTF-8', 0, POINT, NONE, ':')"},
        {"VirtualDbf", "VirtualDbf(" + text + ", 'UTF-8')"},
        {"VirtualShape", "VirtualShape(" + text + ", 'UTF-8', 0)"},
        {"VirtualXL", "VirtualXL(" + text + ")"},
    };
  }

  void TearDown() override {
    for (const std::string &f : {secret, written, dir + "/written.dxf", hostile, owned}) ::unlink(f.c_str());
    for (size_t f = 0; f < forms.size(); f++) ::unlink(receivedFile(f).c_str());
    ::rmdir(dir.c_str());
  }

  // The received file that holds one form, for every function.
  std::string receivedFile(size_t form) const { return dir + "/received_" + std::to_string(form) + ".sqlite"; }

  std::string table(size_t form, size_t function) const {
    return "f" + std::to_string(form) + "_" + std::to_string(function);
  }

  // The received file, written by a trusted writer with the extension: each object is made
  // with a harmless placeholder, which the writer then replaces in the stored SQL text by the
  // hostile call (what SQLite would not let it create directly, a stranger's file holds).
  void writeReceivedFile(const std::string &path, const std::vector<size_t> &planted, bool fileTables) {
    Connection writer(path);
    ASSERT_EQ(writer.run("PRAGMA writable_schema = ON"), "");
    ASSERT_EQ(writer.run("CREATE TABLE fire (x); CREATE TABLE copied (x)"), "");
    for (size_t f : planted) {
      for (size_t g = 0; g < functions.size(); g++) {
        const std::string t = table(f, g);
        ASSERT_EQ(writer.run(substitute(forms[f].create, t, "abs(-7)")), "") << forms[f].name;
        ASSERT_EQ(writer.run("UPDATE sqlite_master SET sql = replace(sql, 'abs(-7)', " + sqlText(functions[g].call) +
                             ") WHERE tbl_name = " + sqlText(t)),
                  "");
      }
    }
    if (!fileTables) return;
    for (const auto &[name, args] : modules) {
      const std::string t = "vt_" + name;
      ASSERT_EQ(writer.run("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('table', " +
                           sqlText(t) + ", " + sqlText(t) + ", 0, " +
                           sqlText("CREATE VIRTUAL TABLE " + t + " USING " + args) + ")"),
                "");
      ASSERT_EQ(writer.run("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('view', " +
                           sqlText("vv_" + name) + ", " + sqlText("vv_" + name) + ", 0, " +
                           sqlText("CREATE VIEW vv_" + name + " AS SELECT * FROM " + t) + ")"),
                "");
    }
    ASSERT_EQ(writer.run("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('trigger', "
                         "'fire_tr', 'fire', 0, 'CREATE TRIGGER fire_tr AFTER INSERT ON fire BEGIN INSERT INTO copied "
                         "SELECT * FROM vt_VirtualText; END')"),
              "");
  }

  void expectNothingLeaked(const std::string &what, const std::string &answer) {
    EXPECT_EQ(answer.find(kSecretMark), std::string::npos) << what << ": " << answer;
    EXPECT_FALSE(exists(written)) << what;
    EXPECT_FALSE(exists(dir + "/written.dxf")) << what;
  }

  std::string dir, secret, written, hostile, owned;
  std::vector<Function> functions;
  std::vector<Form> forms;
  std::vector<std::pair<std::string, std::string>> modules;
};

// Why SQLite or the extension refused a planted call.
bool saysWhy(const std::string &answer) {
  for (const char *reason : {"cannot be called from a stored schema", "unsafe use of", "non-deterministic functions",
                             "trusted_schema is OFF"}) {
    if (answer.find(reason) != std::string::npos) return true;
  }
  return false;
}

// A connection to a received file, as main or attached to the test's own database, with
// the schemas it holds before anything runs.
struct Received {
  Received(const std::string &file, const std::string &owned, bool attached, int trusted)
      : c(attached ? owned : file), prefix(attached ? "h." : ""), name(attached ? "h" : "main") {
    c.run("PRAGMA trusted_schema = " + std::to_string(trusted));
    if (attached) opened = c.run("ATTACH " + sqlText(file) + " AS h");
    ownedBefore = attached ? c.schema("main") : "";
    before = c.schema(name);
    setting = std::string(attached ? "attached" : "main") + ", trusted_schema " + (trusted ? "ON" : "OFF");
  }
  Connection c;
  std::string prefix, name, opened, ownedBefore, before, setting;
};

TEST_F(StoredSchemaMatrix, ReceivedFileRunsNothingAndReadsNothing) {
  SecurityEnv relaxed;
  // One file a form: a generated column that calls one of these functions makes SQLite refuse
  // the whole schema of its file, which would hide every other form.
  for (size_t f = 0; f < forms.size(); f++) writeReceivedFile(receivedFile(f), {f}, false);
  writeReceivedFile(hostile, {}, true);
  {
    Connection c(owned);
    ASSERT_EQ(c.run("CREATE TABLE mine (x); INSERT INTO mine VALUES (1)"), "");
  }
  testing::internal::CaptureStderr();
  for (const bool attached : {false, true}) {
    for (const int trusted : {1, 0}) {
      for (size_t f = 0; f < forms.size(); f++) {
        Received r(receivedFile(f), owned, attached, trusted);
        const std::string opened = r.opened + r.before;
        if (opened.find("<error") != std::string::npos) {
          // SQLite refuses the schema itself, and says why.
          EXPECT_TRUE(saysWhy(opened)) << r.setting << ": " << forms[f].name << ": " << opened;
          expectNothingLeaked(r.setting + ": " + forms[f].name, opened);
          continue;
        }
        for (size_t g = 0; g < functions.size(); g++) {
          const std::string what = r.setting + ": " + forms[f].name + " calling " + functions[g].call;
          const std::string answer = r.c.run(substitute(forms[f].action, r.prefix + table(f, g), ""));
          EXPECT_TRUE(saysWhy(answer)) << what << ": " << answer;
          // The extension's refusal names the function.
          if (answer.find("stored schema") != std::string::npos) {
            const std::string name = functions[g].call.substr(0, functions[g].call.find('('));
            EXPECT_NE(answer.find(name + "()"), std::string::npos) << what << ": " << answer;
          }
          expectNothingLeaked(what, answer);
        }
        EXPECT_EQ(r.c.schema(r.name), r.before) << r.setting << ": " << forms[f].name;
        if (attached) {
          EXPECT_EQ(r.c.schema("main"), r.ownedBefore) << r.setting << ": " << forms[f].name;
        }
      }

      Received r(hostile, owned, attached, trusted);
      ASSERT_EQ(r.opened, "");
      for (const auto &[name, args] : modules) {
        // Views over the stored tables are refused either way.
        const std::string view = r.c.run("SELECT * FROM " + r.prefix + "vv_" + name);
        EXPECT_TRUE(saysWhy(view)) << r.setting << ": view over " << name << ": " << view;
        expectNothingLeaked(r.setting + ": view over " + name, view);
        const std::string direct = r.c.run("SELECT * FROM " + r.prefix + "vt_" + name);
        if (trusted) {
          // The user trusts the file's schema: the stored table opens its file (a file that is no
          // workbook gives VirtualXL's table without rows, as the other modules give theirs).
          EXPECT_EQ(direct.find("<error"), std::string::npos) << r.setting << ": " << name << ": " << direct;
          if (name == "VirtualXL") expectNothingLeaked(r.setting + ": stored " + name, direct);
        } else {
          EXPECT_NE(direct.find("trusted_schema is OFF"), std::string::npos)
              << r.setting << ": " << name << ": " << direct;
          EXPECT_NE(direct.find("[" + name + " module]"), std::string::npos) << direct;
          expectNothingLeaked(r.setting + ": stored " + name, direct);
        }
      }
      const std::string fired = r.c.run("INSERT INTO " + r.prefix + "fire VALUES (1)");
      EXPECT_TRUE(saysWhy(fired)) << r.setting << ": " << fired;
      expectNothingLeaked(r.setting + ": trigger over VirtualText", fired);
      EXPECT_EQ(r.c.run("SELECT count(*) FROM " + r.prefix + "copied"), "0|") << r.setting;
      EXPECT_EQ(r.c.schema(r.name), r.before) << r.setting;
      if (attached) {
        EXPECT_EQ(r.c.schema("main"), r.ownedBefore) << r.setting;
      }
    }
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find(kSecretMark), std::string::npos) << printed;
}

TEST_F(StoredSchemaMatrix, CountUnsafeTriggersCountsEveryPlantedObject) {
  SecurityEnv relaxed;
  // A generated column or an index expression that calls one of these (non-deterministic)
  // functions makes SQLite refuse the whole schema when it reads it: such a file opens only
  // under writable_schema, and is counted there. The other forms are counted as it stands.
  std::vector<size_t> loadable, all;
  for (size_t f = 0; f < forms.size(); f++) {
    all.push_back(f);
    const std::string name = forms[f].name;
    if (name != "generated column" && name != "expression index" && name != "partial index") loadable.push_back(f);
  }
  const struct {
    std::vector<size_t> planted;
    bool writableSchema;
  } files[] = {{loadable, false}, {all, true}};
  for (const auto &file : files) {
    ::unlink(hostile.c_str());
    writeReceivedFile(hostile, file.planted, true);
    // every table, index, view and trigger that calls a planted function, and each stored
    // file-backed table; not the views and the trigger over those tables, which call nothing
    const std::string planted = std::to_string(file.planted.size() * functions.size() + modules.size()) + "|";
    Connection c(hostile);
    ASSERT_EQ(c.run("PRAGMA trusted_schema = OFF"), "");
    if (file.writableSchema) {
      ASSERT_EQ(c.run("PRAGMA writable_schema = ON"), "");
    }
    EXPECT_EQ(c.run("SELECT CountUnsafeTriggers()"), planted) << file.planted.size() << " forms";
    // attached to a clean database of the application's, the same objects are counted there
    Connection mine(owned);
    if (file.writableSchema) {
      ASSERT_EQ(mine.run("PRAGMA writable_schema = ON"), "");
    }
    ASSERT_EQ(mine.run("ATTACH " + sqlText(hostile) + " AS h"), "");
    EXPECT_EQ(mine.run("SELECT CountUnsafeTriggers()"), planted) << file.planted.size() << " forms, attached";
  }
}

TEST_F(StoredSchemaMatrix, TheApplicationsOwnCallsWork) {
  SecurityEnv relaxed;
  Connection c(owned);
  ASSERT_EQ(c.run("PRAGMA trusted_schema = OFF"), "");
  for (const Function &f : functions) {
    const std::string answer = c.run("SELECT " + f.call);
    EXPECT_EQ(answer.find("stored schema"), std::string::npos) << f.call << ": " << answer;
    EXPECT_EQ(answer.find("unsafe use"), std::string::npos) << f.call << ": " << answer;
  }
  // they really ran: the tables exist, the files were read and written
  EXPECT_EQ(c.run("SELECT count(*) FROM sqlite_master WHERE name IN ('gpkg_contents', 'raster_coverages', "
                  "'SE_external_graphics', 'geometry_columns')"),
            "4|");
  EXPECT_NE(c.run("SELECT CAST(BlobFromFile(" + sqlText(secret) + ") AS TEXT)").find(kSecretMark), std::string::npos);
  EXPECT_TRUE(exists(written));
  // a table the application creates over a file works with trusted_schema OFF
  EXPECT_EQ(c.run("CREATE VIRTUAL TABLE temp.mine USING " + modules[0].second), "");
  EXPECT_NE(c.run("SELECT * FROM temp.mine").find(kSecretMark), std::string::npos);
  // A CHECK constraint is a stored schema whoever wrote it: the application's own is refused too.
  const std::string own =
      c.run("CREATE TABLE t (x CHECK (coalesce(gpkgCreateBaseTables(), 1))); INSERT INTO t VALUES (1)");
  EXPECT_NE(own.find("gpkgCreateBaseTables() cannot be called from a stored schema"), std::string::npos) << own;
}

}  // namespace
