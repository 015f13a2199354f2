// Building XmlBLOBs (kinds, extracted items, footprints, validation, diagnostics), reading
// them back (stored bytes, serialised text, encodings, schema locations), the schema cache
// and the ISO identifier edits.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "quorvex/runtime/connection_cache.h"
#include "xml_test_util.h"

using namespace xmltest;

namespace {

// Paths start from the source directory, so the tests do not depend on the directory they are run
// from.
std::string fixture(const std::string &name) { return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/xml/" + name; }

// Binary mode keeps the bytes exact for comparison with the stored payload. A file that cannot be
// opened gives an empty string.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own connection cache, which holds the compiled schemas and the last error
// messages, so neither carries over from one test to the next.
class XmlBuild : public ::testing::Test {
 protected:
  void SetUp() override { cache = quorvex_alloc_connection(); }
  void TearDown() override { quorvex_cleanup_ex(cache); }
  ConnectionCache *cache = nullptr;
};

// Byte 1 of the BLOB is a set of flags: 0x01 is present in every build checked here, 0x02 is added
// when compression is asked for, and the remaining bits tell the kind of document.
TEST_F(XmlBuild, KindsAndItemsFromTheRootElement) {
  struct Row {
    const char *file;
    unsigned char kind;
    const char *name, *title, *abstract;
  };
  const Row rows[] = {
      {"iso_metadata.xml", 0x80, "<null>", "Rivers", "All rivers"},
      {"sld_vector.xml", 0x48, "roads", "Road style", "Lines"},
      {"sld_raster.xml", 0x58, "dem", "<null>", "<null>"},
      {"se_style.xml", 0x40, "parks", "Parks", "Green"},
      {"drawing.svg", 0x20, "<null>", "<null>", "<null>"},
      {"plain_nons.xml", 0x00, "<null>", "<null>", "<null>"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file);
    const Bytes b = build(cache, readFile(fixture(r.file)), 1);
    // The size is asserted first, because the next line indexes the buffer directly.
    ASSERT_GT(b.size(), 39u);
    EXPECT_EQ(b[1], 0x01 | 0x02 | r.kind);
    Exact e(b);
    EXPECT_EQ(take(veskXmlBlobGetName(e.data, e.size)), r.name);
    EXPECT_EQ(take(veskXmlBlobGetTitle(e.data, e.size)), r.title);
    EXPECT_EQ(take(veskXmlBlobGetAbstract(e.data, e.size)), r.abstract);
  }
}

// In these rows 0x58 needs one style with one raster symbolizer. A second style or a second
// symbolizer turns the result into 0x48, even when the symbolizers are all raster ones.
TEST_F(XmlBuild, SldStyleCounts) {
  const std::string head = "<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\">";
  const std::string tail = "</StyledLayerDescriptor>";
  struct Row {
    std::string body;
    unsigned char kind;
  };
  const Row rows[] = {
      {"<FeatureTypeStyle><PolygonSymbolizer/></FeatureTypeStyle>", 0x48},
      {"<CoverageStyle><RasterSymbolizer/></CoverageStyle>", 0x58},
      {"<FeatureTypeStyle/><FeatureTypeStyle><RasterSymbolizer/></FeatureTypeStyle>", 0x48},
      {"<CoverageStyle><RasterSymbolizer/><RasterSymbolizer/></CoverageStyle>", 0x48},
  };
  for (const Row &r : rows) {
    const Bytes b = build(cache, head + r.body + tail, 0);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[1], 0x01 | r.kind) << r.body;
  }
  // An upper-case root SVG gets no kind bit, so only 0x01 is left.
  EXPECT_EQ(build(cache, "<SVG/>", 0)[1], 0x01);
}

TEST_F(XmlBuild, IsoIdentifiersAndFootprint) {
  const Bytes b = build(cache, readFile(fixture("iso_metadata.xml")), 0);
  Exact e(b);
  EXPECT_EQ(take(veskXmlBlobGetFileId(e.data, e.size)), "file-0001");
  EXPECT_EQ(take(veskXmlBlobGetParentId(e.data, e.size)), "<null>");
  unsigned char *g = nullptr;
  int gs = 0;
  // The footprint comes back as a separate allocation that the caller frees.
  veskXmlBlobGetGeometry(e.data, e.size, &g, &gs);
  ASSERT_NE(g, nullptr);
  // The parsed geometry does not refer to the bytes it was read from, so g can be released before
  // geom is used.
  veskGeomColl *geom = veskFromQuorvexBlobWkb(g, gs);
  std::free(g);
  ASSERT_NE(geom, nullptr);
  EXPECT_EQ(geom->Srid, 4326);
  EXPECT_EQ(geom->DeclaredType, VESK_MULTIPOLYGON);
  // The third box lacks its north bound and is skipped.
  int polygons = 0;
  for (veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) polygons++;
  EXPECT_EQ(polygons, 2);
  const veskPolygon *p = geom->FirstPolygon;
  // The ring starts at the west and south bounds, runs east, then north, then back west, and
  // repeats its first vertex: five points, ten values.
  const double ring[10] = {1.5, 40, 3, 40, 3, 42.25, 1.5, 42.25, 1.5, 40};
  ASSERT_EQ(p->Exterior->Points, 5);
  for (int i = 0; i < 10; i++) EXPECT_EQ(p->Exterior->Coords[i], ring[i]);
  // The first box spans only 1.5 to 3 and 40 to 42.25, so these bounds must come from the other
  // box and show that the extent covers both.
  EXPECT_EQ(geom->MinX, -10);
  EXPECT_EQ(geom->MaxY, 55);
  veskFreeGeomColl(geom);

  // Two fileIdentifier elements: the item stays empty.
  const std::string two =
      "<gmd:MD_Metadata xmlns:gmd=\"g\" xmlns:gco=\"c\">"
      "<gmd:fileIdentifier><gco:CharacterString>a</gco:CharacterString></gmd:fileIdentifier>"
      "<gmd:fileIdentifier><gco:CharacterString>b</gco:CharacterString></gmd:fileIdentifier></gmd:MD_Metadata>";
  const Bytes t = build(cache, two, 0);
  Exact et(t);
  // The duplicate only empties the item: 0x81 is still the metadata kind, here without
  // compression, although the namespace names are just g and c.
  EXPECT_EQ(t[1], 0x81);
  EXPECT_EQ(take(veskXmlBlobGetFileId(et.data, et.size)), "<null>");
}

// The kind, items and payload must not depend on how the payload is stored, so unpacking the
// compressed BLOB has to give the plain one byte for byte.
TEST_F(XmlBuild, CompressedAndPlainDifferOnlyInPayload) {
  const std::string doc = readFile(fixture("sld_vector.xml"));
  const Bytes plain = build(cache, doc, 0);
  const Bytes packed = build(cache, doc, 1);
  Exact ep(plain), ec(packed);
  EXPECT_EQ(veskIsCompressedXmlBlob(ep.data, ep.size), 0);
  EXPECT_EQ(veskIsCompressedXmlBlob(ec.data, ec.size), 1);
  unsigned char *out = nullptr;
  int n = 0;
  // The argument 0 asks for an uncompressed result, and the comparison covers the whole BLOB, not
  // just the document inside it.
  veskXmlBlobCompression(ec.data, ec.size, 0, &out, &n);
  EXPECT_EQ(takeBytes(out, n), plain);
  for (const Exact *e : {&ep, &ec}) {
    // An indent of -1 returns the document exactly as it was given, without reformatting, from
    // either storage form.
    veskXmlFromBlob(e->data, e->size, -1, &out, &n);
    EXPECT_EQ(takeBytes(out, n), bytesOf(doc));
  }
}

TEST_F(XmlBuild, ParseErrorsGoToTheCacheAndAreEmptiedByTheNextBuild) {
  unsigned char *out = nullptr;
  int n = 0;
  char *parseErrors = nullptr, *validationErrors = nullptr;
  const std::string bad = "<a><b></a>";
  // The build is called directly here because the test needs the two message outputs as well as
  // the BLOB.
  veskXmlToBlob(cache, reinterpret_cast<const unsigned char *>(bad.data()), static_cast<int>(bad.size()), 1, nullptr,
                &out, &n, &parseErrors, &validationErrors);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0);
  ASSERT_NE(parseErrors, nullptr);
  EXPECT_NE(std::string(parseErrors).find("mismatch"), std::string::npos) << parseErrors;
  // The document never got past parsing, so validation did not run and left no message.
  EXPECT_EQ(validationErrors, nullptr);
  EXPECT_STREQ(veskXmlBlobGetLastParseError(cache), parseErrors);
  // The message has to be read before this point: a build that succeeds leaves none behind, so an
  // old error cannot be mistaken for a new one.
  EXPECT_FALSE(build(cache, "<a/>", 1).empty());
  EXPECT_EQ(veskXmlBlobGetLastParseError(cache), nullptr);
  EXPECT_EQ(veskXmlBlobGetLastParseError(nullptr), nullptr);
  // Without a cache the build still works.
  EXPECT_FALSE(build(nullptr, "<a/>", 1).empty());
}

TEST_F(XmlBuild, SchemaValidationAndCache) {
  const std::string schema = fixture("people.xsd");
  const Bytes ok = build(cache, readFile(fixture("people_valid.xml")), 1, schema.c_str());
  ASSERT_FALSE(ok.empty());
  Exact e(ok);
  EXPECT_EQ(veskIsSchemaValidatedXmlBlob(e.data, e.size), 1);
  EXPECT_EQ(take(veskXmlBlobGetSchemaURI(e.data, e.size)), schema);
  // The first schema loaded takes the first slot, stored under the same location the caller
  // passed.
  EXPECT_EQ(cache->schemaCache[0].schemaUri, schema);
  // Each file breaks the schema in its own way. A document that parses but does not validate gives
  // no BLOB, only a validation message.
  for (const char *badFile : {"people_bad_age.xml", "people_missing_id.xml", "people_unknown_element.xml"}) {
    EXPECT_TRUE(build(cache, readFile(fixture(badFile)), 1, schema.c_str()).empty()) << badFile;
    ASSERT_NE(veskXmlBlobGetLastValidateError(cache), nullptr) << badFile;
  }
  // A schema that does not load leaves no entry; a network location is never fetched.
  EXPECT_TRUE(build(cache, "<a/>", 1, "/nonexistent/x.xsd").empty());
  EXPECT_TRUE(build(cache, "<a/>", 1, "http://127.0.0.1:9/x.xsd").empty());
  // One valid and three invalid documents used the same schema, and the two failed loads stored
  // nothing, so just one slot is in use.
  int used = 0;
  for (const auto &item : cache->schemaCache) used += item.schemaUri != nullptr;
  EXPECT_EQ(used, 1);
}

// The cache has sixteen slots. The schemas s0 to s15 fill them in order, and s16 then takes slot 0
// from s0, the oldest, while slots 1 to 15 keep their entries.
TEST_F(XmlBuild, SeventeenSchemasReplaceTheOldestEntry) {
  // mkdtemp overwrites the X characters with the name it chose, so the template has to be a
  // writable array and not a literal.
  char dir[] = "/tmp/xmlschemasXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<std::string> paths;
  for (int i = 0; i < 17; i++) {
    paths.push_back(std::string(dir) + "/s" + std::to_string(i) + ".xsd");
    // The temporary stream closes at the end of this statement, so the schema is completely on
    // disk before the build below reads it.
    std::ofstream(paths.back()) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\"/>"
                                   "</xs:schema>";
    ASSERT_FALSE(build(cache, "<a/>", 0, paths.back().c_str()).empty()) << i;
  }
  EXPECT_EQ(cache->schemaCache[0].schemaUri, paths[16]);
  for (int i = 1; i < 16; i++) {
    ASSERT_NE(cache->schemaCache[i].schemaUri, nullptr);
    EXPECT_EQ(cache->schemaCache[i].schemaUri, paths[i]);
    EXPECT_NE(cache->schemaCache[i].compiledSchema, nullptr);
  }
  for (auto &item : cache->schemaCache) veskFreeXmlSchemaCacheItem(&item);
  for (const auto &p : paths) unlink(p.c_str());
  rmdir(dir);
}

// The rows fix the layout rules. An empty element is written with a space before its slash, an
// indent of 20 is cut to 8 blanks, and 0 puts no line breaks between elements. Text beside child
// elements is dropped, as " tail" shows, and so are processing instructions, while comments and
// unused namespace declarations stay.
TEST_F(XmlBuild, SerialisedText) {
  struct Row {
    std::string xml;
    int indent;
    std::string expected;
  };
  const Row rows[] = {
      {"<r><a x=\"1&amp;2\"/><b>t</b></r>", 0, "<?xml version=\"1.0\"?><r><a x=\"1&amp;2\" /><b>t</b></r>\n"},
      {"<r><a><b/></a></r>", 2, "<?xml version=\"1.0\"?>\n<r>\n  <a>\n    <b />\n  </a>\n</r>\n"},
      {"<r><a/></r>", 20, "<?xml version=\"1.0\"?>\n<r>\n        <a />\n</r>\n"},
      {"<r><a><b/> tail</a></r>", 0, "<?xml version=\"1.0\"?><r><a><b /></a></r>\n"},
      {"<r><?pi x?>hello</r>", 0, "<?xml version=\"1.0\"?><r>hello</r>\n"},
      {"<r><a/><!--c--><b/></r>", 2, "<?xml version=\"1.0\"?>\n<r>\n  <a /><!--c-->\n  <b />\n</r>\n"},
      {"<r><a/><!--c--></r>", 0, "<?xml version=\"1.0\"?><r><a />\n<!--c--></r>\n"},
      {"<p:r xmlns:p=\"u\" xmlns=\"d\" xmlns:unused=\"z\"><x p:k=\"v\"/></p:r>", 0,
       "<?xml version=\"1.0\"?><p:r xmlns:p=\"u\" xmlns=\"d\" xmlns:unused=\"z\"><x p:k=\"v\" /></p:r>\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.xml);
    const Bytes b = build(cache, r.xml, 1);
    Exact e(b);
    unsigned char *out = nullptr;
    int n = 0;
    veskXmlFromBlob(e.data, e.size, r.indent, &out, &n);
    ASSERT_NE(out, nullptr);
    // The reported size counts the terminating zero byte, hence one more than the length of the
    // text.
    EXPECT_EQ(n, static_cast<int>(r.expected.size()) + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), r.expected);
    std::free(out);
  }
  // With the text reader the declaration always names an encoding.
  const Bytes b = build(cache, "<r/>", 0);
  Exact e(b);
  EXPECT_EQ(take(veskXmlTextFromBlob(e.data, e.size, 0)), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r />\n");
}

TEST_F(XmlBuild, EncodingsAndSchemaLocations) {
  const std::string latin = readFile(fixture("latin1.xml"));
  const Bytes b = build(cache, latin, 1);
  Exact e(b);
  EXPECT_EQ(take(veskXmlBlobGetEncoding(e.data, e.size)), "ISO-8859-1");
  // The text reader returns UTF-8, so the accented letters take two bytes each, yet the
  // declaration still names the encoding of the stored document.
  EXPECT_EQ(take(veskXmlTextFromBlob(e.data, e.size, -1)),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<t>caf\xc3\xa9 na\xc3\xafve</t>\n");
  unsigned char *out = nullptr;
  int n = 0;
  veskXmlFromBlob(e.data, e.size, -1, &out, &n);
  // The byte reader does not convert, so the Latin-1 bytes come back as they were stored.
  EXPECT_EQ(takeBytes(out, n), bytesOf(latin));

  struct Row {
    std::string xml;
    std::string expected;
  };
  const std::string xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  // From a schemaLocation pair the second word is taken, and a lone word is taken as it is.
  // schemaLocation wins over noNamespaceSchemaLocation even when it comes second. A document
  // without either, or one that does not parse, gives null.
  const Row rows[] = {
      {"<r" + xsi + " xsi:schemaLocation=\"urn:x a/b.xsd\"/>", "a/b.xsd"},
      {"<r" + xsi + " xsi:noNamespaceSchemaLocation=\"c.xsd\"/>", "c.xsd"},
      {"<r" + xsi + " xsi:noNamespaceSchemaLocation=\"c.xsd\" xsi:schemaLocation=\"urn:x d.xsd\"/>", "d.xsd"},
      {"<r" + xsi + " xsi:schemaLocation=\"only.xsd\"/>", "only.xsd"},
      {"<r/>", "<null>"},
      {"<r", "<null>"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(take(veskXmlGetInternalSchemaURI(cache, reinterpret_cast<const unsigned char *>(r.xml.data()),
                                               static_cast<int>(r.xml.size()))),
              r.expected)
        << r.xml;
  }
}

TEST_F(XmlBuild, StoreAndLoadFiles) {
  char dir[] = "/tmp/xmlstoreXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/out.xml";
  const Bytes b = build(cache, "<r><a/></r>", 1);
  Exact e(b);
  // An indent of -1 stores the original eleven bytes, with no declaration added.
  EXPECT_EQ(veskXmlStore(e.data, e.size, path.c_str(), -1), 1);
  EXPECT_EQ(readFile(path), "<r><a/></r>");
  EXPECT_EQ(veskXmlStore(e.data, e.size, path.c_str(), 1), 1);
  std::string indented = "<?xml version=\"1.0\"?>\n<r>\n <a />\n</r>\n";
  // Formatted output is written with its terminating zero, so the file is one byte longer than its
  // text.
  indented.push_back('\0');
  EXPECT_EQ(readFile(path), indented);
  EXPECT_EQ(veskXmlStore(e.data, e.size, (std::string(dir) + "/missing/x.xml").c_str(), -1), 0);
  // With a size one byte short the data is no longer a valid BLOB, so nothing is stored.
  EXPECT_EQ(veskXmlStore(e.data, e.size - 1, path.c_str(), -1), 0);

  unsigned char *out = nullptr;
  int n = 0;
  EXPECT_EQ(veskXmlLoad(cache, path.c_str(), &out, &n, nullptr), 1);
  // Loading parses the file and writes it out anew, so the space before the slash and the zero
  // byte at the end of the file are both gone.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), "<?xml version=\"1.0\"?>\n<r>\n <a/>\n</r>\n");
  std::free(out);
  char *errors = nullptr;
  EXPECT_EQ(veskXmlLoad(cache, (std::string(dir) + "/none.xml").c_str(), &out, &n, &errors), 0);
  // Before the failed load, out still held the pointer freed above, so null here shows that the
  // call resets its output.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(veskXmlLoad(cache, "http://127.0.0.1:9/x.xml", &out, &n, nullptr), 0);
  unlink(path.c_str());
  // rmdir succeeds only on an empty directory, which is how leftovers would show up.
  EXPECT_EQ(rmdir(dir), 0);  // no temporary file left behind
}

TEST_F(XmlBuild, IsoIdentifierEdits) {
  const Bytes iso = build(cache, readFile(fixture("iso_metadata.xml")), 1);
  Exact e(iso);
  unsigned char *out = nullptr;
  int n = 0;
  // An edit returns a new BLOB and leaves its input unchanged, so the later calls can start again
  // from the same e.
  ASSERT_EQ(veskXmlBlobSetFileId(cache, e.data, e.size, "new-id", &out, &n), 1);
  Bytes edited = takeBytes(out, n);
  {
    Exact ee(edited);
    EXPECT_EQ(take(veskXmlBlobGetFileId(ee.data, ee.size)), "new-id");
    // The input was compressed, and the rebuilt BLOB keeps that.
    EXPECT_EQ(veskIsCompressedXmlBlob(ee.data, ee.size), 1);
    const std::string text = take(veskXmlTextFromBlob(ee.data, ee.size, -1));
    EXPECT_NE(text.find("<gco:CharacterString>new-id</gco:CharacterString>"), std::string::npos) << text;
  }
  // No parentIdentifier to set; a fileIdentifier to add exists already.
  EXPECT_EQ(veskXmlBlobSetParentId(cache, e.data, e.size, "p", &out, &n), 0);
  EXPECT_EQ(veskXmlBlobAddFileId(cache, e.data, e.size, "x", nullptr, nullptr, nullptr, nullptr, &out, &n), 0);
  // A parentIdentifier goes right after characterSet, in the namespaces named.
  ASSERT_EQ(veskXmlBlobAddParentId(cache, e.data, e.size, "parent-9", "gmd", "http://www.isotc211.org/2005/gmd", "gco",
                                   "http://www.isotc211.org/2005/gco", &out, &n),
            1);
  edited = takeBytes(out, n);
  {
    Exact ee(edited);
    EXPECT_EQ(take(veskXmlBlobGetParentId(ee.data, ee.size)), "parent-9");
    const std::string text = take(veskXmlTextFromBlob(ee.data, ee.size, -1));
    // The position is checked in the text because the reader finds the identifier wherever it
    // stands, while the ISO schema prescribes an order.
    EXPECT_NE(text.find("<gmd:characterSet/><gmd:parentIdentifier><gco:CharacterString>parent-9"), std::string::npos)
        << text;
  }
  // Namespaces the document does not declare are declared on the root.
  const Bytes bare = build(cache, "<MD_Metadata/>", 0);
  Exact eb(bare);
  ASSERT_EQ(veskXmlBlobAddFileId(cache, eb.data, eb.size, "f1", "a", "urn:a", "b", "urn:b", &out, &n), 1);
  edited = takeBytes(out, n);
  Exact ee(edited);
  // The reader finds the new identifier even though its namespaces are just urn:a and urn:b.
  EXPECT_EQ(take(veskXmlBlobGetFileId(ee.data, ee.size)), "f1");
  const std::string text = take(veskXmlTextFromBlob(ee.data, ee.size, -1));
  EXPECT_NE(text.find("xmlns:a=\"urn:a\""), std::string::npos) << text;
  EXPECT_NE(text.find("<a:fileIdentifier><b:CharacterString>f1</b:CharacterString></a:fileIdentifier>"),
            std::string::npos)
      << text;
  // Not ISO metadata.
  const Bytes svg = build(cache, readFile(fixture("drawing.svg")), 0);
  Exact es(svg);
  EXPECT_EQ(veskXmlBlobSetFileId(cache, es.data, es.size, "x", &out, &n), 0);
  EXPECT_EQ(out, nullptr);
}

// Four documents point outside themselves: an entity given as a file URL, one given as a plain
// path, a local DTD and a DTD on the network. Each may be refused, but if a BLOB is built, its
// text must not contain anything from the files.
TEST_F(XmlBuild, ExternalEntitiesAndDtdsAreNeverLoaded) {
  char dir[] = "/tmp/xmlxxeXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string secret = std::string(dir) + "/secret.txt";
  // The upper-case marker appears only inside the file. The path holds the word in lower case, so
  // a document type copied into the output cannot match by accident.
  std::ofstream(secret) << "SECRET-CONTENT";
  const std::string dtd = std::string(dir) + "/ents.dtd";
  std::ofstream(dtd) << "<!ENTITY e \"FROM-DTD\">";
  const std::string docs[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret + "\">]><r a=\"1\">&x;</r>",
      "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r>&e;</r>",
      "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r/>",
  };
  for (const std::string &doc : docs) {
    SCOPED_TRACE(doc);
    const Bytes b = build(cache, doc, 1);
    if (b.empty()) continue;  // refusing the document is just as safe
    Exact e(b);
    // Both layouts are read, since content could show up in either the compact or the indented
    // text.
    for (int indent : {0, 2}) {
      const std::string text = take(veskXmlTextFromBlob(e.data, e.size, indent));
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
      EXPECT_EQ(text.find("FROM-DTD"), std::string::npos) << text;
    }
  }
  unlink(secret.c_str());
  unlink(dtd.c_str());
  rmdir(dir);
}

// A loopback listener that tells whether anything tried to connect.
class Listener {
 public:
  Listener() {
    // Non-blocking mode lets accept return -1 at once when nobody has connected; otherwise
    // contacted would hang in the very case the test hopes for.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // The port stays 0, so the system picks a free one when binding, and getsockname below reads
    // back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // The system completes connections into this queue by itself, so an attempt made at any time
    // before contacted is called can still be seen there.
    listen(fd_, 8);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // The call takes one waiting connection off the queue, so a second call would no longer report
  // it.
  bool contacted() const {
    const int c = accept(fd_, nullptr, nullptr);
    if (c >= 0) close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Covers four routes to the network: an include inside a local schema, a schema given by its
// address, a location named in the document itself, and loading a document. The listener is asked
// only after all of them have run.
TEST_F(XmlBuild, SchemasNeverReachTheNetwork) {
  Listener listener;
  ASSERT_GT(listener.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
  char dir[] = "/tmp/xmlnonetXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/s.xsd";
  std::ofstream(path) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\""
                      << base << "/inc.xsd\"/><xs:element name=\"a\"/></xs:schema>";
  // The result is ignored on purpose. Whether the local schema is usable without its include does
  // not matter here, only that nothing connects.
  build(cache, "<a/>", 0, path.c_str());
  EXPECT_TRUE(build(cache, "<a/>", 0, (base + "/top.xsd").c_str()).empty());
  const std::string located =
      "<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"" +
      base + "/doc.xsd\"/>";
  // Reading the location from the document returns the address without using it. The caller owns
  // the string and frees it below.
  char *uri = veskXmlGetInternalSchemaURI(cache, reinterpret_cast<const unsigned char *>(located.data()),
                                          static_cast<int>(located.size()));
  ASSERT_NE(uri, nullptr);
  EXPECT_TRUE(build(cache, located, 0, uri).empty());
  std::free(uri);
  unsigned char *out = nullptr;
  int n = 0;
  EXPECT_EQ(veskXmlLoad(cache, (base + "/doc.xml").c_str(), &out, &n, nullptr), 0);
  EXPECT_FALSE(listener.contacted());
  unlink(path.c_str());
  rmdir(dir);
}

// An edit rebuilds the BLOB from the changed document with the same compression, and validates it
// again with the schema location stored in the input.
TEST_F(XmlBuild, EditsKeepCompressionAndSchema) {
  char dir[] = "/tmp/xmleditXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/md.xsd";
  std::ofstream(path) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"MD_Metadata\"/>"
                         "</xs:schema>";
  const Bytes in = build(cache,
                         "<MD_Metadata><fileIdentifier><CharacterString>f</CharacterString></fileIdentifier>"
                         "</MD_Metadata>",
                         1, path.c_str());
  ASSERT_FALSE(in.empty());
  Exact e(in);
  unsigned char *out = nullptr;
  int n = 0;
  ASSERT_EQ(veskXmlBlobSetFileId(cache, e.data, e.size, "g", &out, &n), 1);
  const Bytes edited = takeBytes(out, n);
  ASSERT_FALSE(edited.empty());
  // The flags are 0x01, compression 0x02, schema validation 0x04 and the ISO metadata kind 0x80,
  // together 0x87.
  EXPECT_EQ(edited[1], 0x01 | 0x02 | 0x04 | 0x80);
  Exact ee(edited);
  EXPECT_EQ(take(veskXmlBlobGetSchemaURI(ee.data, ee.size)), path);
  EXPECT_EQ(take(veskXmlBlobGetFileId(ee.data, ee.size)), "g");
  // The schema is gone: the edit is made, but no BLOB comes out of the rebuild.
  unlink(path.c_str());
  // The compiled copies are dropped along with the file, so the rebuild cannot fall back on the
  // cache and has to look for the file.
  for (auto &item : cache->schemaCache) veskFreeXmlSchemaCacheItem(&item);
  // A return value of 1 tells only that the identifier was found and changed. Callers must also
  // look at out, which is null when the rebuild fails.
  EXPECT_EQ(veskXmlBlobSetFileId(cache, e.data, e.size, "h", &out, &n), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0);
  rmdir(dir);
}

// A valid expression leaves no message, and one cut off inside its predicate does. Without a cache
// the answer is 0 even for a valid expression.
TEST_F(XmlBuild, XPathExpressionCheck) {
  EXPECT_EQ(veskIsValidXPathExpression(cache, "/a/b[@c='d']"), 1);
  EXPECT_EQ(veskXmlBlobGetLastXPathError(cache), nullptr);
  EXPECT_EQ(veskIsValidXPathExpression(cache, "/a/b[@c="), 0);
  EXPECT_NE(veskXmlBlobGetLastXPathError(cache), nullptr);
  EXPECT_EQ(veskIsValidXPathExpression(nullptr, "/a"), 0);
}

}  // namespace
