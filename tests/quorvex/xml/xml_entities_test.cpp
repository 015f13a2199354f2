// Documents that hold entity references (short and long entity texts, a declared entity never
// used, a reference without any DTD, a long entity used many times) through every road that
// walks the parsed tree: a VirtualXPath table stored in a received file and read with
// trusted_schema OFF, XB_GetInternalSchemaURI, and XB_Create with the document's own schema.
// Each answers its value or an error; the sanitizers watch that nothing reads what is no node.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;
using hostile::sqlText;

struct EntityCase {
  const char *name;
  std::string declaration;  // the internal subset, or empty for no DTD
  std::string body;         // the content of the root element
  bool parses;
};

std::string repeated(const std::string &s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

std::vector<EntityCase> entityCases() {
  const auto entity = [](const std::string &text) { return "<!DOCTYPE l [<!ENTITY e \"" + text + "\">]>"; };
  return {
      {"1-byte entity", entity("x"), "&e;", true},
      {"16-byte entity", entity(std::string(16, 'y')), "a&e;b", true},
      {"40-byte entity", entity(std::string(40, 'z')), "&e;<m>&e;</m>", true},
      {"entity holding an element", entity("<q:b xmlns:q='urn:q'>t</q:b>"), "&e;", true},
      {"declared, never used", entity("unused"), "plain", true},
      {"reference without a DTD", "", "&e;", false},
      {"100,000-character entity used 20,000 times", entity(std::string(100000, 'w')), repeated("&e;", 20000), true},
  };
}

class XmlEntities : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/xml_entities_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    schema = dir + "/l.xsd";
    received = dir + "/received.sqlite";
    std::ofstream(schema) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                             "<xs:element name=\"l\"><xs:complexType mixed=\"true\"><xs:sequence>"
                             "<xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
                             "</xs:sequence><xs:anyAttribute processContents=\"skip\"/></xs:complexType>"
                             "</xs:element></xs:schema>";
  }
  void TearDown() override {
    ::unlink(schema.c_str());
    ::unlink(received.c_str());
    ::rmdir(dir.c_str());
  }

  // The document, its root naming the schema file it is to be validated against.
  std::string document(const EntityCase &e) const {
    return "<?xml version=\"1.0\"?>" + e.declaration +
           "<l xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" + schema +
           "\">" + e.body + "</l>";
  }

  std::string dir, schema, received;
};

TEST_F(XmlEntities, EveryTreeWalkAnswersOrFails) {
  for (const EntityCase &e : entityCases()) {
    const std::string doc = "CAST(" + sqlText(document(e)) + " AS BLOB)";
    ::unlink(received.c_str());
    {
      Connection w(received);
      ASSERT_EQ(w.run("CREATE TABLE docs (id INTEGER PRIMARY KEY, x BLOB); INSERT INTO docs (x) VALUES (XB_Create(" +
                      doc + ")); CREATE VIRTUAL TABLE vx USING VirtualXPath(docs, x)"),
                "")
          << e.name;
      EXPECT_EQ(w.run("SELECT x IS NOT NULL FROM docs"), e.parses ? "1|" : "0|") << e.name;
    }
    Connection c(received);
    ASSERT_EQ(c.run("PRAGMA trusted_schema = OFF"), "");
    EXPECT_EQ(c.run("SELECT count(*) FROM vx WHERE xpath_expr = '/l'"), e.parses ? "1|" : "0|") << e.name;
    EXPECT_EQ(c.run("SELECT count(*) FROM vx WHERE xpath_expr = '/l/@xsi:noNamespaceSchemaLocation'"),
              e.parses ? "1|" : "0|")
        << e.name;
    EXPECT_EQ(c.run("SELECT XB_GetInternalSchemaURI(" + doc + ")"), e.parses ? schema + "|" : "<null>|") << e.name;
    // libxml2's schema validator refuses a tree that still holds entity references: the
    // document is then not stored (the test of a NULL answers -1); one without references
    // validates.
    const bool references = e.body.find('&') != std::string::npos;
    EXPECT_EQ(c.run("SELECT XB_IsSchemaValidated(XB_Create(" + doc + ", 1, -1))"),
              e.parses && !references ? "1|" : "-1|")
        << e.name;
  }
}

}  // namespace
