// The XB_ SQL functions and the VirtualXPath module through a real connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quorvex/xml/xml_registrations.h"
#include "xml_test_util.h"

namespace {

// Built on the source directory macro, so the tests find their fixtures whatever the working
// directory is.
std::string fixture(const std::string &name) { return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/xml/" + name; }

// Gives each test its own in-memory database and cache, so no table, compiled schema or stored
// error message carries over from one test to the next. The helpers turn results into strings,
// which lets a single comparison cover values, NULLs and SQL errors alike.
class XmlSql : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  void TearDown() override {
    // The connection was set up with the cache pointer, so it is closed before the cache is
    // released.
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
  // The first column of the first row as text ("<null>" for NULL), or "<error: ...>".
  std::string one(const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return std::string("<error: ") + sqlite3_errmsg(db) + ">";
    // Stays in place when the statement finishes without a row, which keeps that case apart from a
    // row holding NULL.
    std::string out = "<no row>";
    // Steps once only: further rows are ignored, and a statement with side effects still runs.
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char *t = sqlite3_column_text(st, 0);
      out = t == nullptr ? "<null>" : reinterpret_cast<const char *>(t);
    } else if (rc != SQLITE_DONE) {
      // The message is copied before the finalize below, while it still belongs to this step.
      out = std::string("<error: ") + sqlite3_errmsg(db) + ">";
    }
    sqlite3_finalize(st);
    return out;
  }
  // Every row, columns joined by '|', rows by ';'.
  std::string all(const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return std::string("<error: ") + sqlite3_errmsg(db) + ">";
    std::string out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!out.empty()) out += ';';
      for (int i = 0; i < sqlite3_column_count(st); i++) {
        if (i) out += '|';
        const unsigned char *t = sqlite3_column_text(st, i);
        out += t == nullptr ? "<null>" : reinterpret_cast<const char *>(t);
      }
    }
    // Rows read before a failure are kept and the error text follows them, so a query that breaks
    // halfway can't pass for a complete one.
    if (rc != SQLITE_DONE) out += std::string("<error: ") + sqlite3_errmsg(db) + ">";
    sqlite3_finalize(st);
    return out;
  }
  void exec(const std::string &sql) {
    char *err = nullptr;
    // ASSERT_EQ returns from this helper only; the failure is recorded and the calling test
    // carries on with its next statement.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  }
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
};

TEST_F(XmlSql, FunctionTable) {
  // The cast matters: the first row of the table shows that XB_Create answers NULL for the same
  // kind of content given as text.
  const std::string doc = "CAST('<r xmlns=\"urn:d\"><a id=\"1\">x</a></r>' AS BLOB)";
  const std::string schema = "'" + fixture("people.xsd") + "'";
  struct Row {
    std::string sql;
    std::string expected;
  };
  // The order of the rows is part of the test, since the last-error functions report on what ran
  // before them. The broken expression '/a[' comes before XB_GetLastXPathError, the malformed
  // '<a><b></a>' before XB_GetLastParseError, and the good parse after it must reset that message
  // to NULL. The yes/no functions answer 1 or 0, and -1 for an unsuitable argument: zeroblob(50)
  // gives 0 from XB_IsValid but -1 from XB_IsSvg. The size 36 is the byte length of doc: 17 for
  // the r tag, 10 for the a tag, 1 for x and 8 for the two end tags.
  const Row rows[] = {
      {"SELECT XB_Create('<a/>')", "<null>"},
      {"SELECT XB_IsValid(XB_Create(" + doc + "))", "1"},
      {"SELECT XB_IsCompressed(XB_Create(" + doc + "))", "1"},
      {"SELECT XB_IsCompressed(XB_Create(" + doc + ", 0))", "0"},
      {"SELECT XB_Create(" + doc + ", 1, 1)", "<null>"},
      {"SELECT XB_Create(" + doc + ", 'x')", "<null>"},
      {"SELECT XB_GetDocument(XB_Create(" + doc + "))", "<r xmlns=\"urn:d\"><a id=\"1\">x</a></r>"},
      {"SELECT XB_GetDocument(XB_Create(" + doc + "), 2)",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r xmlns=\"urn:d\">\n  <a id=\"1\">x</a>\n</r>\n"},
      {"SELECT hex(XB_GetPayload(XB_Create(" + doc + ")))",
       "3C7220786D6C6E733D2275726E3A64223E3C612069643D2231223E783C2F613E3C2F723E"},
      {"SELECT XB_IsValid(1)", "-1"},
      {"SELECT XB_IsValid(zeroblob(50))", "0"},
      {"SELECT XB_IsSvg(zeroblob(50))", "-1"},
      {"SELECT XB_IsSvg('x')", "-1"},
      {"SELECT XB_GetDocumentSize(XB_Create(" + doc + "))", "36"},
      {"SELECT XB_GetDocumentSize(zeroblob(5))", "<null>"},
      {"SELECT XB_IsCompressed(XB_Uncompress(XB_Create(" + doc + ")))", "0"},
      {"SELECT XB_IsCompressed(XB_Compress(XB_Create(" + doc + ", 0)))", "1"},
      {"SELECT XB_GetEncoding(XB_Create(CAST('<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>' AS BLOB)))", "UTF-8"},
      {"SELECT XB_GetEncoding(XB_Create(" + doc + "))", "<null>"},
      {"SELECT XB_CacheFlush()", "1"},
      {"SELECT XB_IsValidXPathExpression('/a/b')", "1"},
      {"SELECT XB_IsValidXPathExpression(3)", "-1"},
      {"SELECT XB_IsValidXPathExpression('/a[')", "0"},
      {"SELECT XB_GetLastXPathError() IS NOT NULL", "1"},
      {"SELECT XB_Create(CAST('<a><b></a>' AS BLOB))", "<null>"},
      {"SELECT XB_GetLastParseError() IS NOT NULL", "1"},
      {"SELECT XB_IsValid(XB_Create(CAST('<a/>' AS BLOB)))", "1"},
      {"SELECT XB_GetLastParseError()", "<null>"},
      {"SELECT XB_IsSchemaValidated(XB_SchemaValidate(XB_Create(CAST('<people xmlns=\"urn:people\"><person id=\"a\">"
       "<name>n</name><age>1</age></person></people>' AS BLOB)), " +
           schema + "))",
       "1"},
      {"SELECT XB_GetSchemaURI(XB_SchemaValidate(XB_Create(CAST('<people xmlns=\"urn:people\"><person id=\"a\">"
       "<name>n</name><age>1</age></person></people>' AS BLOB)), " +
           schema + "))",
       fixture("people.xsd")},
      {"SELECT XB_SchemaValidate(XB_Create(" + doc + "), " + schema + ")", "<null>"},
      {"SELECT XB_GetLastValidateError() IS NOT NULL", "1"},
      {"SELECT XB_GetInternalSchemaURI(CAST('<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:noNamespaceSchemaLocation=\"k.xsd\"/>' AS BLOB))",
       "k.xsd"},
      {"SELECT XB_GetFileId(XB_Create(CAST('<MD_Metadata><fileIdentifier><CharacterString>f</CharacterString>"
       "</fileIdentifier></MD_Metadata>' AS BLOB)))",
       "f"},
      {"SELECT XB_GetFileId(XB_SetFileId(XB_Create(CAST('<MD_Metadata><fileIdentifier><CharacterString>f"
       "</CharacterString></fileIdentifier></MD_Metadata>' AS BLOB)), 'g'))",
       "g"},
      {"SELECT XB_GetParentId(XB_AddParentId(XB_Create(CAST('<MD_Metadata/>' AS BLOB)), 'p', NULL, NULL, NULL, NULL))",
       "p"},
      {"SELECT XB_AddParentId(XB_Create(CAST('<MD_Metadata/>' AS BLOB)), 'p', 1, NULL, NULL, NULL)", "<null>"},
      {"SELECT XB_SetFileId(XB_Create(CAST('<MD_Metadata/>' AS BLOB)), 3)", "<null>"},
      {"SELECT XB_IsIsoMetadata(XB_Create(CAST('<MD_Metadata/>' AS BLOB)))", "1"},
      {"SELECT XB_IsSldStyle(XB_Create(CAST('<StyledLayerDescriptor/>' AS BLOB)))", "1"},
      {"SELECT XB_IsSldSeVectorStyle(XB_Create(CAST('<StyledLayerDescriptor/>' AS BLOB)))", "1"},
      {"SELECT XB_IsSldSeRasterStyle(XB_Create(CAST('<CoverageStyle/>' AS BLOB)))", "1"},
      {"SELECT XB_GetName(XB_Create(CAST('<CoverageStyle><Name>n</Name></CoverageStyle>' AS BLOB)))", "n"},
      {"SELECT XB_GetTitle(XB_Create(CAST('<CoverageStyle><Title>t</Title></CoverageStyle>' AS BLOB)))", "t"},
      {"SELECT XB_GetAbstract(XB_Create(CAST('<CoverageStyle><Abstract>b</Abstract></CoverageStyle>' AS BLOB)))", "b"},
      {"SELECT XB_GetGeometry(XB_Create(CAST('<CoverageStyle/>' AS BLOB)))", "<null>"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the SQL text tells
  // which row failed.
  for (const Row &r : rows) EXPECT_EQ(one(r.sql), r.expected) << r.sql;
}

TEST_F(XmlSql, SchemaValidateCompressionArgument) {
  const std::string x =
      "XB_Create(CAST('<people xmlns=\"urn:people\"><person id=\"a\"><name>n</name><age>1</age>"
      "</person></people>' AS BLOB))";
  const std::string schema = "'" + fixture("people.xsd") + "'";
  // Without a third argument the validated blob comes out compressed.
  EXPECT_EQ(one("SELECT XB_IsCompressed(XB_SchemaValidate(" + x + ", " + schema + "))"), "1");
  // The three-argument form, registered here with the two-argument row's callback in case the
  // connection lacks it.
  quorvex::SqlScalar validate = nullptr;
  // Picks the callback out of the registration table by name; if no row matches, validate stays
  // null and the assertion below stops the test.
  for (const quorvex::SqlRegistration &r : quorvex::xml::kXmlBlobBlock.rows)
    if (std::string(r.name) == "XB_SchemaValidate") validate = r.scalar;
  ASSERT_NE(validate, nullptr);
  // SQLite tells functions apart by name and argument count, so this leaves the two-argument form
  // alone and merely replaces a three-argument one that already exists. The cache is passed as
  // user data.
  ASSERT_EQ(sqlite3_create_function(db, "XB_SchemaValidate", 3, SQLITE_ANY, cache, validate, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(one("SELECT XB_IsCompressed(XB_SchemaValidate(" + x + ", " + schema + ", 0))"), "0");
  // Leaving the result uncompressed must not lose the mark that it was validated.
  EXPECT_EQ(one("SELECT XB_IsSchemaValidated(XB_SchemaValidate(" + x + ", " + schema + ", 0))"), "1");
  // A compression flag given as text, or a schema given as a number in the next line, yields NULL
  // instead of an SQL error.
  EXPECT_EQ(one("SELECT XB_SchemaValidate(" + x + ", " + schema + ", 'no')"), "<null>");
  EXPECT_EQ(one("SELECT XB_SchemaValidate(" + x + ", 2.5)"), "<null>");
}

TEST_F(XmlSql, VirtualXPathRows) {
  exec("CREATE TABLE docs (id INTEGER PRIMARY KEY, x BLOB)");
  // Documents 1 to 9 have no namespace and one a element each; number 3 is <r><a
  // id="3">t3</a></r>. They account for the counts of 9 further down.
  for (int i = 1; i <= 9; i++) {
    exec("INSERT INTO docs VALUES (" + std::to_string(i) + ", XB_Create(CAST('<r><a id=\"" + std::to_string(i) +
         "\">t" + std::to_string(i) + "</a></r>' AS BLOB)))");
  }
  // Document 10 has a default namespace and three a elements, so it shows both the dflt prefix and
  // several matches within one document.
  exec("INSERT INTO docs VALUES (10, XB_Create(CAST('<r xmlns=\"urn:d\"><a>1</a><a>2</a><a>3</a></r>' AS BLOB)))");
  // Rows 11 and 12 hold plain XML, as BLOB and as text, not built by XB_Create. They must be
  // passed over: '/r/a/@id' counts 9 below, although both contain such an attribute.
  exec("INSERT INTO docs VALUES (11, CAST('<r><a id=\"z\"/></r>' AS BLOB))");
  exec("INSERT INTO docs VALUES (12, '<r><a id=\"z\"/></r>')");
  exec("CREATE VIRTUAL TABLE vx USING VirtualXPath(docs, x)");

  // For an attribute match, node is the element that carries it and parent is the element above
  // that one. sub restarts at 0 in each document.
  EXPECT_EQ(all("SELECT pkid, sub, parent, node, attribute, value FROM vx WHERE xpath_expr = '//a/@id' AND pkid <= 3"),
            "1|0|r|a|id|1;2|0|r|a|id|2;3|0|r|a|id|3");
  // Names in the default namespace are reached through the prefix dflt. sub counts the matches 0,
  // 1, 2, and value is NULL for an element even when it holds text; the text() query below fetches
  // that text.
  EXPECT_EQ(all("SELECT pkid, sub, node, value FROM vx WHERE xpath_expr = '/dflt:r/dflt:a'"),
            "10|0|dflt:a|<null>;10|1|dflt:a|<null>;10|2|dflt:a|<null>");
  EXPECT_EQ(all("SELECT pkid, value FROM vx WHERE xpath_expr = '/dflt:r/dflt:a/text()' AND pkid = 10"),
            "10|1;10|2;10|3");
  // An unprefixed name does not match an element in the default namespace.
  EXPECT_EQ(all("SELECT count(*) FROM vx WHERE xpath_expr = '/r/a' AND pkid = 10"), "0");
  EXPECT_EQ(all("SELECT pkid FROM vx WHERE xpath_expr = '/r/a' AND pkid = 7"), "7");
  EXPECT_EQ(all("SELECT pkid FROM vx WHERE xpath_expr = '/r/a' AND pkid > 7"), "8;9");
  EXPECT_EQ(all("SELECT pkid FROM vx WHERE xpath_expr = '/r/a' AND pkid < 3"), "1;2");
  // All four bounds apply together: 2 to 9, narrowed by > 3 and < 6, leaves 4 and 5.
  EXPECT_EQ(all("SELECT pkid FROM vx WHERE xpath_expr = '/r/a' AND pkid >= 2 AND pkid <= 9 AND pkid > 3 AND pkid < 6"),
            "4;5");
  // Fractional bounds must not be cut to integers: with 4.5 cut to 4, pkid < 4 would lose row 4.
  EXPECT_EQ(all("SELECT pkid FROM vx WHERE xpath_expr = '/r/a' AND pkid > 2.5 AND pkid < 4.5"), "3;4");
  // The tighter of two lower bounds has to win even though the looser one comes last.
  EXPECT_EQ(all("SELECT pkid FROM vx WHERE xpath_expr = '/r/a' AND pkid >= 8 AND pkid >= 3"), "8;9");
  // The root element has no element above it, so parent is NULL.
  EXPECT_EQ(all("SELECT pkid, parent, node FROM vx WHERE xpath_expr = '/r' AND pkid = 1"), "1|<null>|r");
  // Only an equality on xpath_expr supplies an expression. With LIKE, or with no condition as in
  // the next line, the table is empty rather than an error.
  EXPECT_EQ(all("SELECT count(*) FROM vx WHERE xpath_expr LIKE '/r/a'"), "0");
  EXPECT_EQ(all("SELECT count(*) FROM vx"), "0");
  // This expression evaluates to a number, not to a set of nodes, so there is nothing to turn into
  // rows.
  EXPECT_EQ(all("SELECT count(*) FROM vx WHERE xpath_expr = 'count(/r/a)'"), "0");
  // A malformed expression also gives zero rows and no SQL error; its message is left for
  // XB_GetLastXPathError, which the next line reads.
  EXPECT_EQ(all("SELECT count(*) FROM vx WHERE xpath_expr = '/r/a['"), "0");
  EXPECT_EQ(one("SELECT XB_GetLastXPathError() IS NOT NULL"), "1");
  // The same cursor filtered twice with different expressions.
  EXPECT_EQ(all("SELECT e.x, (SELECT count(*) FROM vx WHERE xpath_expr = e.x) FROM (SELECT '/r/a' AS x UNION ALL "
                "SELECT '/dflt:r/dflt:a' UNION ALL SELECT '/r/a/@id') e"),
            "/r/a|9;/dflt:r/dflt:a|3;/r/a/@id|9");
  EXPECT_EQ(one("SELECT xpath_expr FROM vx WHERE xpath_expr = '/r/a' LIMIT 1"), "/r/a");

  char *err = nullptr;
  // The virtual table refuses writes. Here and in the loop below, SQLite allocates the message, so
  // sqlite3_free releases it.
  EXPECT_NE(sqlite3_exec(db, "INSERT INTO vx (pkid) VALUES (1)", nullptr, nullptr, &err), SQLITE_OK);
  sqlite3_free(err);
  struct Bad {
    const char *sql;
    const char *message;
  };
  // The messages are compared in full, down to the final newline, so a change of wording in the
  // module shows up here.
  const Bad bad[] = {
      {"CREATE VIRTUAL TABLE v1 USING VirtualXPath(nosuch, x)",
       "[VirtualXPath module] table \"nosuch\" doesn't exists\n"},
      {"CREATE VIRTUAL TABLE v2 USING VirtualXPath(docs, y)",
       "[VirtualXPath module] table \"docs\" exists, but has no \"y\" column\n"},
      {"CREATE VIRTUAL TABLE v3 USING VirtualXPath(docs)",
       "[VirtualXPath module] CREATE VIRTUAL: illegal arg list {void}\n"},
  };
  for (const Bad &b : bad) {
    // Reset on each pass, because the pointer from the previous one has already been freed.
    err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, b.sql, nullptr, nullptr, &err), SQLITE_ERROR) << b.sql;
    EXPECT_STREQ(err, b.message);
    sqlite3_free(err);
  }
  // The table name contains a double quote, written doubled, so the module must cope with quoting
  // in its own name and in its arguments. "X" has to find column x regardless of case.
  exec("CREATE VIRTUAL TABLE \"v\"\"q\" USING VirtualXPath(\"docs\", \"X\")");
  EXPECT_EQ(all("SELECT count(*) FROM \"v\"\"q\" WHERE xpath_expr = '//a'"), "9");
}

// A plain TEST, because the XmlSql fixture would set up its connection before the variable below
// exists. The variable must be set ahead of quorvex_init_ex, and it is removed straight after so
// that later tests in the same process don't inherit it.
TEST(XmlSqlFiles, LoadAndStoreWhenRelaxed) {
  setenv("QUORVEX_SECURITY", "Relaxed", 1);
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  unsetenv("QUORVEX_SECURITY");
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/xmlsqlfilesXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/doc.xml";
  // Answers <error> both for a statement that fails to prepare and for one that yields no row.
  // After a failed prepare st is null, which sqlite3_finalize accepts.
  auto one = [&](const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char *t = sqlite3_column_text(st, 0);
      out = t == nullptr ? "<null>" : reinterpret_cast<const char *>(t);
    }
    sqlite3_finalize(st);
    return out;
  };
  // XB_StoreXML answers 1 when the file was written, 0 when writing failed (the directory no
  // doesn't exist) and -1 for unsuitable arguments, such as plain text in place of an XmlBLOB.
  EXPECT_EQ(one("SELECT XB_StoreXML(XB_Create(CAST('<r><a/></r>' AS BLOB)), '" + path + "')"), "1");
  EXPECT_EQ(one("SELECT XB_StoreXML('<r/>', '" + path + "')"), "-1");
  EXPECT_EQ(one("SELECT XB_StoreXML(XB_Create(CAST('<r/>' AS BLOB)), '" + std::string(dir) + "/no/x.xml')"), "0");
  EXPECT_EQ(one("SELECT XB_StoreXML(XB_Create(CAST('<r/>' AS BLOB)), '" + path + "', 'x')"), "-1");
  // Reads back the file of the first store, so it also shows that the refused calls in between,
  // one of them aimed at the same path with <r/>, left it untouched. The stored text gains an XML
  // declaration and a closing newline.
  EXPECT_EQ(one("SELECT CAST(XB_LoadXML('" + path + "') AS TEXT)"), "<?xml version=\"1.0\"?>\n<r><a/></r>\n");
  EXPECT_EQ(one("SELECT XB_LoadXML('" + std::string(dir) + "/none.xml')"), "<null>");
  EXPECT_EQ(one("SELECT XB_LoadXML(1)"), "<null>");
  unlink(path.c_str());
  // rmdir succeeds only on an empty directory, so this also checks that no call left another file
  // behind.
  EXPECT_EQ(rmdir(dir), 0);
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
}

// The same SQL runs three times against one path while the file changes underneath: first it
// declares element a, then b. <a/> keeps validating until XB_CacheFlush drops the compiled schema,
// and only then is the new file read and the document rejected.
TEST_F(XmlSql, CacheFlushMakesAChangedSchemaTakeEffect) {
  char dir[] = "/tmp/xmlflushXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/s.xsd";
  const std::string head = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"";
  // The temporary stream closes at the end of the statement, so the whole schema is on disk before
  // the SQL opens it.
  std::ofstream(path) << head << "a\"/></xs:schema>";
  const std::string sql = "SELECT XB_IsValid(XB_Create(CAST('<a/>' AS BLOB), 1, '" + path + "'))";
  EXPECT_EQ(one(sql), "1");
  std::ofstream(path) << head << "b\"/></xs:schema>";
  EXPECT_EQ(one(sql), "1");  // still the compiled schema of the cache
  EXPECT_EQ(one("SELECT XB_CacheFlush()"), "1");
  EXPECT_EQ(one(sql), "-1");  // no BLOB: XB_Create answered NULL
  EXPECT_EQ(one("SELECT XB_GetLastValidateError() IS NOT NULL"), "1");
  unlink(path.c_str());
  rmdir(dir);
}

// The second query runs on the connection that the first has already altered, so it fails if that
// setup disturbs the XB_ functions.
TEST_F(XmlSql, WorksAfterSpatialMetadata) {
  EXPECT_EQ(one("SELECT InitSpatialMetadata(1)"), "1");
  EXPECT_EQ(one("SELECT XB_IsValid(XB_Create(CAST('<a/>' AS BLOB)))"), "1");
}

}  // namespace
