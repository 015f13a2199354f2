// A database written by someone else, opened through the extension: its views and triggers
// call every form that reads a schema file, and none of them may read a byte; the same calls
// made directly by the application work on a real schema and refuse anything that is not one
// without showing its text. XPath expressions nested without end answer instead of crashing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

const char kSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:element name=\"people\"><xs:complexType><xs:sequence>"
    "<xs:element name=\"person\" type=\"xs:string\" maxOccurs=\"unbounded\"/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";
// An ISO metadata document and a schema it passes, for the identifier editors, which build
// the edited document again against the schema its BLOB names.
const char kIsoSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"http://www.isotc211.org/2005/gmd\" "
    "elementFormDefault=\"qualified\"><xs:element name=\"MD_Metadata\"><xs:complexType><xs:sequence>"
    "<xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";
const char kIsoDocument[] =
    "CAST('<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\" "
    "xmlns:gco=\"http://www.isotc211.org/2005/gco\"><gmd:fileIdentifier><gco:CharacterString>a"
    "</gco:CharacterString></gmd:fileIdentifier></gmd:MD_Metadata>' AS BLOB)";
const char kSecret[] = "kestrel-7781-obsidian: the text nobody may read\n";

std::string sqlText(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class HostileDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hostile_db_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    schema = dir + "/people.xsd";
    secret = dir + "/secret.txt";
    fifo = dir + "/pipe.xsd";
    includer = dir + "/includer.xsd";
    isoSchema = dir + "/iso.xsd";
    std::ofstream(isoSchema) << kIsoSchema;
    std::ofstream(schema) << kSchema;
    std::ofstream(secret) << kSecret;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(includer) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                               "<xs:include schemaLocation=\"secret.txt\"/><xs:include schemaLocation=\"pipe.xsd\"/>"
                               "<xs:include schemaLocation=\"/etc/passwd\"/></xs:schema>";
    path = dir + "/hostile.sqlite";
  }
  void TearDown() override {
    if (db != nullptr) sqlite3_close(db);
    if (cache != nullptr) quorvex_cleanup_ex(cache);
    for (const std::string &f : {schema, secret, fifo, includer, isoSchema, path}) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }

  // The document whose root names its own schema location.
  static std::string documentNaming(const std::string &location) {
    return "CAST('<people xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"" +
           location + "\"><person>a</person></people>' AS BLOB)";
  }

  void openWithExtension() {
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }

  // The first column of the first row as text ("<null>"), or "<error: ...>".
  std::string one(const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return std::string("<error: ") + sqlite3_errmsg(db) + ">";
    std::string out = "<no row>";
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char *t = sqlite3_column_text(st, 0);
      out = t == nullptr ? "<null>" : reinterpret_cast<const char *>(t);
    } else if (rc != SQLITE_DONE) {
      out = std::string("<error: ") + sqlite3_errmsg(db) + ">";
    }
    sqlite3_finalize(st);
    return out;
  }

  // Whether a text holds anything of /etc/passwd or of the secret file.
  static bool leaks(const std::string &text) {
    return text.find("root:") != std::string::npos || text.find("x:0:0") != std::string::npos ||
           text.find("/bin/") != std::string::npos || text.find("kestrel") != std::string::npos ||
           text.find("obsidian") != std::string::npos || text.find("nobody may") != std::string::npos;
  }

  std::string dir, schema, secret, fifo, includer, isoSchema, path;
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
};

TEST_F(HostileDatabase, StoredViewsAndTriggersReadNoFile) {
  const std::string doc = "CAST('<people><person>a</person></people>' AS BLOB)";
  struct Unsafe {
    const char *name;
    std::string select;
  };
  std::vector<Unsafe> views = {
      {"v_create_passwd", "SELECT XB_Create(" + doc + ", 1, '/etc/passwd')"},
      {"v_create_secret", "SELECT XB_Create(" + doc + ", 0, " + sqlText(secret) + ")"},
      {"v_create_fifo", "SELECT XB_Create(" + doc + ", 0, " + sqlText(fifo) + ")"},
      {"v_create_own_location", "SELECT XB_Create(" + documentNaming("/etc/shadow") + ", 1, 1)"},
      {"v_create_spaced", "SELECT \"xb_create\" (" + doc + ", (1), /* x */ " + sqlText(schema) + ")"},
      {"v_validate_path", "SELECT XB_SchemaValidate(XB_Create(" + doc + "), " + sqlText(schema) + ")"},
      {"v_validate_own_location", "SELECT XB_SchemaValidate(XB_Create(" + documentNaming(secret) + "), 1)"},
  };
  // An ISO metadata BLOB validated against iso.xsd, whose file then holds other text.
  std::string isoBlob;
  {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  db, ("SELECT XB_Create(" + std::string(kIsoDocument) + ", 1, " + sqlText(isoSchema) + ")").c_str(),
                  -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    ASSERT_EQ(sqlite3_column_type(st, 0), SQLITE_BLOB);
    isoBlob.assign(static_cast<const char *>(sqlite3_column_blob(st, 0)),
                   static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    db = nullptr;
    quorvex_cleanup_ex(cache);
    cache = nullptr;
    std::ofstream(isoSchema) << kSecret;
  }
  const std::vector<Unsafe> editors = {
      {"v_set_file_id", "SELECT XB_SetFileId(doc, 'b') FROM meta"},
      {"v_set_parent_id", "SELECT XB_SetParentId(doc, 'b') FROM meta"},
      {"v_add_file_id",
       "SELECT XB_AddFileId(doc, 'b', 'gmd', 'http://www.isotc211.org/2005/gmd', 'gco', "
       "'http://www.isotc211.org/2005/gco') FROM meta"},
      {"v_add_parent_id", "SELECT XB_AddParentId(doc, 'b', NULL, NULL, NULL, NULL) FROM meta"},
  };
  views.insert(views.end(), editors.begin(), editors.end());
  {
    // Written without the extension, as a stranger's file would be.
    sqlite3 *plain = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &plain), SQLITE_OK);
    std::string ddl =
        "CREATE TABLE docs (doc BLOB); CREATE TABLE log (x BLOB);"
        "CREATE VIEW v_safe AS SELECT XB_IsValid(XB_Create(" +
        doc +
        ", 1)) AS ok;"
        "CREATE VIEW v_deep AS SELECT XB_IsValidXPathExpression(printf('%.*c', 100000, '(') || '1' || "
        "printf('%.*c', 100000, ')')) AS ok;"
        "CREATE TRIGGER t_passwd AFTER INSERT ON docs BEGIN "
        "INSERT INTO log SELECT XB_Create(NEW.doc, 1, '/etc/passwd'); END;";
    for (const Unsafe &u : views) ddl += std::string("CREATE VIEW ") + u.name + " AS " + u.select + ";";
    ddl += "CREATE TABLE meta (doc BLOB);";
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(plain, ddl.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain, "INSERT INTO meta VALUES (?)", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_blob(st, 1, isoBlob.data(), static_cast<int>(isoBlob.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(plain);
  }
  openWithExtension();
  // each unsafe object is counted once; so is the safe view, which names XB_Create (whose
  // three-argument form is direct-only) and so might call it; the XPath view is not
  EXPECT_EQ(one("SELECT CountUnsafeTriggers()"), std::to_string(views.size() + 2));

  for (const Unsafe &u : views) {
    // Refused when the statement is prepared: nothing of the view ever runs.
    sqlite3_stmt *st = nullptr;
    EXPECT_NE(sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + u.name).c_str(), -1, &st, nullptr), SQLITE_OK)
        << u.name;
    sqlite3_finalize(st);
    const std::string answer = one(std::string("SELECT * FROM ") + u.name);
    EXPECT_NE(answer.find("<error: unsafe use of"), std::string::npos) << u.name << ": " << answer;
    EXPECT_FALSE(leaks(answer)) << u.name << ": " << answer;
    const std::string last = one("SELECT XB_GetLastValidateError()");
    EXPECT_FALSE(leaks(last)) << u.name << ": " << last;
  }
  // called directly, an editor reads the schema its BLOB names: that file no longer holds one
  EXPECT_EQ(one("SELECT XB_SetFileId(doc, 'b') IS NULL FROM meta"), "1");
  const std::string edited = one("SELECT XB_GetLastValidateError()");
  EXPECT_EQ(edited.rfind("cannot use the schema " + isoSchema, 0), 0u) << edited;
  EXPECT_FALSE(leaks(edited)) << edited;
  const std::string inserted = one("INSERT INTO docs VALUES (" + doc + ")");
  EXPECT_NE(inserted.find("<error: unsafe use of"), std::string::npos) << inserted;
  EXPECT_EQ(one("SELECT count(*) FROM log"), "0");
  EXPECT_EQ(one("SELECT ok FROM v_safe"), "1");
  EXPECT_EQ(one("SELECT ok FROM v_deep"), "0");
  EXPECT_FALSE(leaks(one("SELECT XB_GetLastParseError()")));
}

TEST_F(HostileDatabase, DirectCallsReadOnlyARealSchema) {
  openWithExtension();
  const std::string doc = "CAST('<people><person>a</person></people>' AS BLOB)";
  const std::string bad = "CAST('<people><other/></people>' AS BLOB)";
  // the application's own calls work on a schema file
  EXPECT_EQ(one("SELECT XB_IsSchemaValidated(XB_Create(" + doc + ", 1, " + sqlText(schema) + "))"), "1");
  EXPECT_EQ(one("SELECT XB_IsSchemaValidated(XB_Create(" + doc + ", 1, " + sqlText("file://" + schema) + "))"), "1");
  EXPECT_EQ(one("SELECT XB_GetSchemaURI(XB_SchemaValidate(XB_Create(" + doc + "), " + sqlText(schema) + "))"), schema);
  EXPECT_EQ(one("SELECT XB_IsSchemaValidated(XB_Create(" + documentNaming(schema) + ", 1, 1))"), "1");
  EXPECT_EQ(one("SELECT XB_Create(" + bad + ", 1, " + sqlText(schema) + ") IS NULL"), "1");
  EXPECT_NE(one("SELECT XB_GetLastValidateError()").find("other"), std::string::npos);

  // and refuse whatever is not a regular file holding a schema, without a word of its text
  struct Refused {
    std::string location;
    std::string reason;  // expected after the location
  };
  const std::vector<Refused> refused = {
      {"/etc/passwd", ""},
      {secret, ""},
      {fifo, ": not a readable regular file"},
      {"/dev/zero", ": not a readable regular file"},
      {dir, ": not a readable regular file"},
      {dir + "/missing.xsd", ": not a readable regular file"},
      {includer, ""},
      {"http://127.0.0.1:9/x.xsd", ": not a readable regular file"},
      {"file://elsewhere/etc/passwd", ": not a readable regular file"},
  };
  for (const Refused &r : refused) {
    for (const std::string &call :
         {"SELECT XB_Create(" + doc + ", 1, " + sqlText(r.location) + ") IS NULL",
          "SELECT XB_Create(" + documentNaming(r.location) + ", 1, 1) IS NULL",
          "SELECT XB_SchemaValidate(XB_Create(" + doc + "), " + sqlText(r.location) + ") IS NULL"}) {
      // A FIFO, a device or a folder is refused before a byte of it is read (a read of the
      // FIFO would wait for a writer: the test's time limit catches that).
      hostile::OpenWatch watch(fifo, IN_ACCESS);
      ASSERT_TRUE(watch.watching());
      EXPECT_EQ(one(call), "1") << call;
      EXPECT_FALSE(watch.touched()) << call << ": the FIFO was read";
      const std::string last = one("SELECT XB_GetLastValidateError()");
      EXPECT_EQ(last.rfind("cannot use the schema " + r.location + r.reason, 0), 0u) << call << ": " << last;
      EXPECT_FALSE(leaks(last)) << call << ": " << last;
    }
  }
}

TEST_F(HostileDatabase, XPathNestingDepthTable) {
  openWithExtension();
  ASSERT_EQ(one("CREATE TABLE docs (doc BLOB)"), "<no row>");
  ASSERT_EQ(one("INSERT INTO docs VALUES (XB_Create(CAST('<a><b>1</b><b>2</b></a>' AS BLOB), 1))"), "<no row>");
  ASSERT_EQ(one("CREATE VIRTUAL TABLE vx USING VirtualXPath(docs, doc)"), "<no row>");
  struct Depth {
    int n;
    const char *valid;  // XB_IsValidXPathExpression
  };
  for (const Depth &d : {Depth{100, "1"}, Depth{10000, "0"}, Depth{1000000, "0"}}) {
    const std::string parens = "printf('%.*c', " + std::to_string(d.n) + ", '(') || '/a/b' || printf('%.*c', " +
                               std::to_string(d.n) + ", ')')";
    // predicates inside predicates: /a[b[b[ ... ]]]
    const std::string brackets = "'/a' || replace(printf('%.*c', " + std::to_string(d.n) +
                                 ", '['), '[', '[b') || printf('%.*c', " + std::to_string(d.n) + ", ']')";
    EXPECT_EQ(one("SELECT XB_IsValidXPathExpression(" + parens + ")"), d.valid) << d.n;
    EXPECT_EQ(one("SELECT XB_IsValidXPathExpression(" + brackets + ")"), d.valid) << d.n;
    EXPECT_EQ(one("SELECT XB_IsValidXPathExpression(printf('%.*c', " + std::to_string(d.n) + ", '-') || '1')"), "1")
        << d.n;
    // in VirtualXPath: the shallow expression selects both nodes, the deep ones nothing
    EXPECT_EQ(one("SELECT count(*) FROM vx WHERE xpath_expr = " + parens), d.n == 100 ? "2" : "0") << d.n;
    EXPECT_EQ(one("SELECT count(*) FROM vx WHERE xpath_expr = " + brackets), "0") << d.n;
  }
}

}  // namespace
