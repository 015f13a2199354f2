// Hostile documents, patterns and tile servers against the capabilities reader: one text gives
// one outcome whether it is read whole, in pieces of any size or from the session's cache;
// internal entities read as lxml reads them and nothing a document names is loaded; the tile
// pattern's size refusal; the tile service's attempts against servers that hang, reset, redirect
// or answer garbage; the bounds on what libxml2 does in more than linear time, asserted by
// their refusals (each row says what it expects and why).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "halvane/wms/wms_internal.h"
#include "tests/halvane/wms/catalog_text.h"
#include "tests/halvane/wms/script_server.h"

namespace {

// ---- one document read every way ----

using wmstest::CatalogText;

// A catalogue as text, or the reason there is none.
std::string outcome(hv2_wms_catalog *c, const std::string &reason) {
  std::string out = c != nullptr ? CatalogText(c) : "reason: " + reason;
  hv2_destroy_wms_catalog(c);
  return out;
}

std::string read_whole(const std::string &text) {
  std::string reason;
  return outcome(hv2wms::read_capabilities(text.data(), text.size(), &reason), reason);
}

// Handed to a stream reader in pieces of `piece` bytes (0: sizes drawn from 1 to 13 by `seed`).
std::string read_pieces(const std::string &text, size_t piece, unsigned seed = 0) {
  hv2wms::DocumentReader reader(hv2wms::DocumentKind::capabilities, nullptr);
  std::mt19937 random(seed);
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min(piece != 0 ? piece : 1 + random() % 13, text.size() - at);
    reader.feed(text.data() + at, n);
    at += n;
  }
  std::string reason;
  hv2wms::CapabilitiesFailure failure = hv2wms::CapabilitiesFailure::none;
  hv2_wms_catalog *c = reader.finish(&reason, nullptr, &failure);
  return outcome(c, reason);
}

constexpr const char *kStoredUrl = "http://caps.invalid/attack?SERVICE=WMS";

// The text as the session's cache holds it (no server: the address does not resolve).
std::string read_stored(const std::string &text) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, 64 << 20);
  hv2_add_wms_cached_response(cache, kStoredUrl, reinterpret_cast<const unsigned char *>(text.data()),
                              static_cast<int>(text.size()));
  char *why = nullptr;
  hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, kStoredUrl, nullptr, nullptr, &why);
  const std::string out = outcome(c, why != nullptr ? why : "");
  std::free(why);
  hv2_destroy_wms_cache(cache);
  return out;
}

// The stored text's outcome, where a document that is not well-formed gains the description of
// the answer after the parser's reason.
void expect_stored(const std::string &text, const std::string &whole) {
  const std::string stored = read_stored(text);
  if (whole.rfind("reason: XML parsing error", 0) == 0)
    EXPECT_EQ(stored.rfind(whole + " (no Content-Type, ", 0), 0u) << stored << "\n" << whole;
  else
    EXPECT_EQ(stored, whole) << "from the session's cache";
}

// Every delivery of one text must give the outcome of the whole text.
void expect_one_outcome(const std::string &text, const std::string &whole) {
  for (const size_t piece : {1ul, 2ul, 3ul, 5ul, 7ul, 64ul, 4093ul, 65536ul}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EXPECT_EQ(read_pieces(text, piece), whole);
  }
  for (unsigned seed = 1; seed <= 4; seed++) {
    SCOPED_TRACE("random pieces, seed " + std::to_string(seed));
    EXPECT_EQ(read_pieces(text, 0, seed), whole);
  }
}

std::string utf16(const std::string &ascii, bool little, bool bom) {
  std::string out;
  if (bom) out += little ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
  for (const char ch : ascii) out += little ? std::string{ch, '\0'} : std::string{'\0', ch};
  return out;
}

const std::string kLayers =
    "<Capability><Layer><Title>root</Title><SRS>EPSG:4326</SRS><Layer><Name>a</Name><Title>A</Title>"
    "<Style><Name>s</Name></Style></Layer></Layer></Capability>";

std::string caps(const std::string &prolog, const std::string &service, const std::string &capability = kLayers) {
  return prolog + "<WMT_MS_Capabilities version=\"1.1.1\"><Service>" + service + "</Service>" + capability +
         "</WMT_MS_Capabilities>";
}

// A document of `n` layers of `layer` each.
std::string many(size_t n, const std::string &layer, const std::string &prolog = "") {
  std::string body;
  body.reserve(n * layer.size() + 64);
  for (size_t i = 0; i < n; i++) body += layer;
  return caps(prolog, "<Title>t</Title>", "<Capability><Layer><Title>root</Title>" + body + "</Layer></Capability>");
}

struct DocRow {
  const char *name;
  std::string text;
  const char *want;  // a piece of the whole text's outcome ("" when any outcome will do)
};

// ---- one text, one outcome ----
TEST(WmsDocsAttack, OneTextOneOutcomeForHostileDocuments) {
  const std::string latin1 =
      caps("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<Title>Caf\xE9 \xDC\x62\x65r</Title>");
  const std::string doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE WMT_MS_Capabilities [<!ELEMENT x ANY><!ATTLIST Layer queryable CDATA "
      "\"1\"><!ENTITY co \"Acme\"><!ENTITY n \"&co;&co;\"><!-- a comment > with < marks -->]>";
  const std::string long_attr = "<Layer><Name>x</Name><BoundingBox SRS=\"EPSG:" + std::string(size_t{64} << 10, '9') +
                                "\" minx=\"0\" miny=\"0\" maxx=\"1\" maxy=\"1\"/></Layer>";
  const DocRow rows[] = {
      {"declared ISO-8859-1", latin1,
       "Caf\xC3\xA9 \xC3\x9C"
       "ber|"},
      {"UTF-16LE with a mark",
       utf16(caps("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<Title>u</Title>"), true, true), "|u|"},
      {"UTF-16BE without a mark",
       utf16(caps("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<Title>u</Title>"), false, false), "|u|"},
      // Neither a mark nor a declaration: the text must be UTF-8, and its NULs are refused.
      {"UTF-16LE, no declaration", utf16(caps("", "<Title>u</Title>"), true, false), "reason: XML parsing error"},
      {"UTF-16LE with an odd last byte",
       utf16(caps("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<Title>u</Title>"), true, true) + "\x0A", ""},
      {"UTF-16BE with a mark, cut inside a character",
       utf16(caps("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<Title>u</Title>"), false, true).substr(0, 301),
       "reason: XML parsing error"},
      {"declared UTF-16 but written in UTF-8", caps("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<Title>u</Title>"),
       ""},
      {"declared ISO-8859-1 with a UTF-16 mark in front", "\xFF\xFE" + latin1, ""},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + caps("", "<Title>m</Title>"), "|m|"},
      {"a DOCTYPE with an internal subset", caps(doctype, "<Title>&n; &co;</Title>"), "AcmeAcme Acme|"},
      {"entities split by CDATA and comments",
       caps(doctype, "<Title> &co;<![CDATA[ <c> ]]>&co;<!-- x -->after</Title><Abstract><![CDATA[]]>&co;</Abstract>"),
       ""},
      {"a character reference to a multi-byte character", caps("", "<Title>&#x1F600;&#233;&#xE9;</Title>"),
       "\xF0\x9F\x98\x80\xC3\xA9\xC3\xA9|"},
      {"a 64 KiB attribute value", many(3, long_attr), "EPSG:999"},
      {"a 1 MiB text node", caps("", "<Title>" + std::string(size_t{1} << 20, 'y') + "</Title>"), "yyyy|"},
      {"a 64 KiB comment before the root",
       "<!--" + std::string(size_t{64} << 10, 'x') + "-->" + caps("", "<Title>c</Title>"), ""},
      {"not well-formed in the middle", caps("", "<Title>a</Titel>"), "reason: XML parsing error"},
      {"a NUL byte inside", caps("", std::string("<Title>a\0b</Title>", 18)), "reason: XML parsing error"},
      {"an undeclared entity", caps("", "<Title>&nope;</Title>"), "reason: XML parsing error"},
  };
  for (const DocRow &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string whole = read_whole(row.text);
    EXPECT_NE(whole.find(row.want), std::string::npos) << whole.substr(0, 300);
    expect_one_outcome(row.text, whole);
    expect_stored(row.text, whole);
  }
}

// The budget's edge: layers of a few bytes each cost more than eight times their bytes, so a
// document of enough of them is refused at one point whatever the pieces; one of fewer is read.
TEST(WmsDocsAttack, TheBudgetsEdgeIsOneOutcomeForEveryDelivery) {
  const size_t layer_cost = sizeof(hv2_wms_layer) + 16;
  const size_t per_layer = 8;  // "<Layer/>"
  ASSERT_GT(layer_cost, per_layer * hv2wms::kCapabilitiesBudgetFactor);
  // Layers until the allowance is spent: each takes layer_cost - 64 bytes of the allowance.
  const size_t edge = hv2wms::kCapabilitiesBudgetAllowance / (layer_cost - per_layer * 8);
  for (const size_t n : {edge - 200, edge + 200, size_t{200000}}) {
    SCOPED_TRACE(n);
    const std::string text = many(n, "<Layer/>");
    const std::string whole = read_whole(text);
    if (n > hv2wms::kCapabilitiesMaxLayers) {
      EXPECT_EQ(whole.rfind("reason: ", 0), 0u);
    }
    for (const size_t piece : {1ul, 3ul, 8ul, 4095ul}) EXPECT_EQ(read_pieces(text, piece), whole) << piece;
    expect_stored(text, whole);
  }
}

// Documents the generator makes from hostile pieces (entities plain and nested, CDATA, comments,
// character references, long runs, attributes with references, processing instructions), in
// UTF-8, ISO-8859-1 or UTF-16: each read in random pieces and from the cache as it reads whole.
std::string generated(std::mt19937 &random, bool *latin1) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char *bits[] = {"&a;",       "&b;",      "&m;", "<![CDATA[<x>&a;]]>", "<!-- c -->", "&#233;", "&#x20;",
                        "&amp;&lt;", "<?pi x?>", "  ",  "\xC3\xA9",           "txt"};
  const auto text = [&] {
    std::string t;
    for (int k = pick(6); k >= 0; k--) t += bits[pick(12)];
    if (pick(8) == 0) t += std::string(static_cast<size_t>(pick(70000)), 'r');
    return t;
  };
  std::string layers;
  for (int n = pick(30); n >= 0; n--) {
    layers += "<Layer queryable=\"" + std::string(pick(2) ? "1" : "&#49;") + "\"><Name>" + text() + "</Name><Title>" +
              text() + "</Title><SRS>EPSG:" + std::to_string(pick(5000)) + "</SRS><BoundingBox SRS=\"&amp;" +
              std::to_string(pick(9)) + "\" minx=\"0\" miny=\"0\" maxx=\"1\" maxy=\"1\"/>";
    if (pick(3) == 0) layers += "<Layer><Title>" + text() + "</Title></Layer>";
    layers += "</Layer>";
  }
  *latin1 = pick(3) == 0;
  const std::string declaration = *latin1 ? "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                          : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  return caps(declaration + "<!DOCTYPE WMT_MS_Capabilities [<!ENTITY a \"Acme\"><!ENTITY b \"[&a;]\">" +
                  "<!ENTITY m \"m<i>x</i>\">]>",
              "<Title>" + text() + "</Title><Abstract>" + text() + "</Abstract>",
              "<Capability><Layer><Title>root</Title>" + layers + "</Layer></Capability>");
}

TEST(WmsDocsAttack, GeneratedHostileDocumentsHaveOneOutcome) {
  std::mt19937 random(20261230);
  int read = 0;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    bool latin1 = false;
    std::string text = generated(random, &latin1);
    if (latin1) {
      // The same characters in ISO-8859-1: every two-byte sequence here is one of U+0080..U+00FF.
      std::string bytes;
      for (size_t i = 0; i < text.size(); i++) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xC2 && b <= 0xC3 && i + 1 < text.size()) {
          bytes += static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
          bytes += text[i];
        }
      }
      text = bytes;
    }
    const bool wide = round % 5 == 4 && !latin1;
    if (wide) {
      text = text.substr(text.find("?>") + 2);  // UTF-16 with its mark, no declaration
      std::string out("\xFF\xFE", 2);
      for (const unsigned long c : [&] {
             std::vector<unsigned long> cps;
             for (size_t i = 0; i < text.size();) {
               const auto b = static_cast<unsigned char>(text[i]);
               const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
               unsigned long c = n == 1 ? b : b & (0xFF >> (n + 1));
               for (int k = 1; k < n; k++) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
               cps.push_back(c);
               i += static_cast<size_t>(n);
             }
             return cps;
           }())
        out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      text = out;
    }
    const std::string whole = read_whole(text);
    if (whole.rfind("reason: ", 0) != 0) read++;
    for (unsigned seed = 1; seed <= 3; seed++) EXPECT_EQ(read_pieces(text, 0, seed + 7u * round), whole) << seed;
    EXPECT_EQ(read_pieces(text, 4096), whole);
    expect_stored(text, whole);
  }
  EXPECT_GT(read, 30) << "the generator makes documents that read";
}

// An entity expanded a thousand times is memory the bytes read do not show: the budget counts
// what the catalogue keeps, so it is refused (by libxml2's own amplification bound or ours),
// the same way for every delivery; a billion-laughs document never expands.
TEST(WmsDocsAttack, EntityAmplificationIsRefused) {
  const std::string kib(1024, 'k');
  std::string refs;
  for (int i = 0; i < 40; i++) refs += "&e;";
  std::string layers;
  for (int i = 0; i < 600; i++) layers += "<Layer><Title>" + refs + "</Title></Layer>";
  const std::string amplified = caps("<!DOCTYPE WMT_MS_Capabilities [<!ENTITY e \"" + kib + "\">]>", "<Title>t</Title>",
                                     "<Capability><Layer>" + layers + "</Layer></Capability>");
  std::string laughs = "<!DOCTYPE WMT_MS_Capabilities [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; i++)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; k++) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">";
  laughs += "]>";
  const DocRow rows[] = {
      {"a 40 KiB title of one declared KiB, 600 times", amplified, "reason: "},
      {"billion laughs in the service title", caps(laughs, "<Title>&l9;</Title>"), "reason: "},
      {"billion laughs in a layer's name",
       caps(laughs, "<Title>t</Title>", "<Capability><Layer><Name>&l9;</Name></Layer></Capability>"), "reason: "},
  };
  for (const DocRow &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string whole = read_whole(row.text);
    EXPECT_EQ(whole.rfind(row.want, 0), 0u) << whole.substr(0, 300);
    for (const size_t piece : {1ul, 7ul, 65536ul}) EXPECT_EQ(read_pieces(row.text, piece), whole) << piece;
    expect_stored(row.text, whole);
  }
}

// ---- entities as lxml reads them ----
struct EntityRow {
  const char *name;
  std::string subset;  // the internal subset's declarations
  std::string title;   // the service title's content
  const char *want;    // lxml's .text of it (nullptr: none)
};

void expect_titles(const EntityRow &row) {
  const std::string text =
      caps("<!DOCTYPE WMT_MS_Capabilities [" + row.subset + "]>", "<Title>" + row.title + "</Title>");
  std::string reason;
  hv2_wms_catalog *c = hv2wms::read_capabilities(text.data(), text.size(), &reason);
  ASSERT_NE(c, nullptr) << reason;
  if (row.want == nullptr)
    EXPECT_EQ(hv2_get_wms_title(c), nullptr) << hv2_get_wms_title(c);
  else
    EXPECT_STREQ(hv2_get_wms_title(c), row.want);
  hv2_destroy_wms_catalog(c);
  expect_one_outcome(text, read_whole(text));
}

TEST(WmsDocsAttack, InternalEntitiesReadAsLxmlReadsThem) {
  // Each `want` is what lxml (etree.fromstring with no_network=True) gives as the title's text.
  const EntityRow rows[] = {
      {"nested entities", "<!ENTITY a \"A\"><!ENTITY b \"&a;&a;B\"><!ENTITY c \"x&b;y\">", "&c; end", "xAABy end"},
      {"an entity with markup: its text up to the element", "<!ENTITY m \"one<b/>two\">", "&m; tail", "one"},
      {"an entity that starts with markup", "<!ENTITY m \"<b/>two\">", "&m; tail", nullptr},
      {"an entity between CDATA sections", "<!ENTITY a \"A\">", "&a;<![CDATA[ c ]]>&a;", "A c A"},
      {"an escaped ampersand in an entity", "<!ENTITY a \"&#38;#65;\">", "&a;", "A"},
      {"a character reference in an entity", "<!ENTITY a \"caf&#233;\">", "&a;!", "caf\xC3\xA9!"},
      {"an entity of blanks between texts", "<!ENTITY s \"   \">", "a&s;b", "a   b"},
      {"an entity only of blanks", "<!ENTITY s \"   \">", "&s;&s;", nullptr},
      {"an entity declared by a parameter entity", "<!ENTITY % p \"<!ENTITY co 'Acme'>\"> %p;", "&co;", "Acme"},
      {"an entity declared twice: the first holds", "<!ENTITY a \"1\"><!ENTITY a \"2\">", "&a;", "1"},
      {"an escaped entity reference in an entity", "<!ENTITY a \"x&#38;amp;y\">", "&a;", "x&y"},
      {"a CDATA section made by an entity", "<!ENTITY a \"&#60;![CDATA[q]]&#62;\">", "z&a;", "zq"},
  };
  for (const EntityRow &row : rows) {
    SCOPED_TRACE(row.name);
    expect_titles(row);
  }
}

// An internal entity in an attribute value: lxml (as a tree read without substitution, through
// its attribute's value) gives the entity's text, "http://127.0.0.1:9/wms?" for
// xlink:href="&u;"; so do the GetMap address, a bounding box's reference system and a layer's
// queryable flag.
TEST(WmsDocsAttack, InternalEntitiesInAttributesReadAsLxmlReadsThem) {
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE WMT_MS_Capabilities [<!ENTITY u \"http://127.0.0.1:9/wms?\">"
      "<!ENTITY crs \"EPSG:4326\"><!ENTITY one \"1\">]><WMT_MS_Capabilities version=\"1.1.1\"><Service>"
      "<Title>t</Title></Service><Capability><Request><GetMap><DCPType><HTTP><Get><OnlineResource "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"&u;\"/></Get></HTTP></DCPType></GetMap></Request>"
      "<Layer queryable=\"&one;\"><Title>root</Title><BoundingBox SRS=\"&crs;\" minx=\"0\" miny=\"0\" maxx=\"1\" "
      "maxy=\"1\"/></Layer></Capability></WMT_MS_Capabilities>";
  std::string reason;
  hv2_wms_catalog *c = hv2wms::read_capabilities(text.data(), text.size(), &reason);
  ASSERT_NE(c, nullptr) << reason;
  EXPECT_STREQ(hv2_get_wms_url_get_map_get(c), "http://127.0.0.1:9/wms?") << "lxml's value of the href";
  hv2_wms_layer *l = hv2_get_wms_layer(c, 0);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(hv2_is_wms_layer_queryable(l), 1) << "lxml's queryable=\"1\"";
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  EXPECT_EQ(hv2_get_wms_layer_bbox(l, "EPSG:4326", &minx, &maxx, &miny, &maxy), 1) << "lxml's SRS=\"EPSG:4326\"";
  hv2_destroy_wms_catalog(c);
  expect_one_outcome(text, read_whole(text));
  expect_stored(text, read_whole(text));
}

// More shapes of references in an attribute (a box's SRS), each `want` lxml's value of it
// (etree.fromstring with resolve_entities=False, no_network=True), or nullptr where lxml
// refuses the document: the reader refuses it too, with libxml2's reason, and loads nothing.
TEST(WmsDocsAttack, ReferencesInAttributesAsLxmlReadsThem) {
  std::string laughs = "<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; i++) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; k++) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  const struct {
    const char *name;
    std::string subset, value;
    const char *want;
  } rows[] = {
      {"nested entities", "<!ENTITY e \"EPSG:&n;\"><!ENTITY n \"4326\">", "&e;", "EPSG:4326"},
      {"an escaped character reference in an entity", "<!ENTITY c \"EPSG&#38;#58;4326\">", "&c;", "EPSG:4326"},
      {"an entity, then a predefined one", "<!ENTITY u \"http://h/w?\">", "&u;&amp;x=1", "http://h/w?&x=1"},
      {"an escaped entity reference stays text", "<!ENTITY u \"U\">", "a&#38;u;b", "a&u;b"},
      {"a tab and a line feed in an entity's text", "<!ENTITY t \"a&#9;b&#10;c\">", "&t;", "a\tb\nc"},
      {"a '<' by the predefined entity", "<!ENTITY m \"a&lt;b\">", "&m;", "a<b"},
      {"blanks around an entity", "<!ENTITY a \"A\">", "  a  &a;  ", "  a  A  "},
      {"an entity loop", "<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">", "&a;", nullptr},
      {"billion laughs", laughs, "&l9;", nullptr},
      {"an undeclared entity", "", "&nope;", nullptr},
      {"an external entity", "<!ENTITY x SYSTEM \"file:///etc/hostname\">", "&x;", nullptr},
      {"a '<' by a character reference in an entity", "<!ENTITY m \"a&#60;b\">", "&m;", nullptr},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = caps("<!DOCTYPE WMT_MS_Capabilities [" + row.subset + "]>", "<Title>t</Title>",
                                  "<Capability><Layer><Title>r</Title><BoundingBox SRS=\"" + row.value +
                                      "\" minx=\"0\" miny=\"0\" maxx=\"1\" maxy=\"1\"/></Layer></Capability>");
    std::string reason;
    hv2_wms_catalog *c = hv2wms::read_capabilities(text.data(), text.size(), &reason);
    if (row.want == nullptr) {
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(reason.rfind("XML parsing error: ", 0), 0u) << reason;
    } else {
      ASSERT_NE(c, nullptr) << reason;
      ASSERT_EQ(c->layers.size(), 1u);
      ASSERT_EQ(c->layers[0]->bboxes.size(), 1u);
      EXPECT_STREQ(c->layers[0]->bboxes[0].crs, row.want);
    }
    hv2_destroy_wms_catalog(c);
    const std::string whole = read_whole(text);
    for (const size_t piece : {1ul, 5ul, 4096ul}) EXPECT_EQ(read_pieces(text, piece), whole) << piece;
    expect_stored(text, whole);
  }
}

// Attribute defaults declared in the internal subset: libxml2 hands them to the element's
// callback after the attributes written (its count includes them), while a tree read without
// DTD attribute defaulting, as lxml reads it, has none: a layer without queryable or opaque
// reads -1, a box without SRS is no box, an OnlineResource without href gives no address; an
// attribute written beside a declared default is read as written.
TEST(WmsDocsAttack, AttributeDefaultsOfTheInternalSubsetAreNotRead) {
  const std::string text =
      "<!DOCTYPE WMT_MS_Capabilities [<!ATTLIST Layer queryable CDATA \"1\" opaque CDATA \"1\">"
      "<!ATTLIST BoundingBox SRS CDATA \"EPSG:4326\"><!ATTLIST OnlineResource href CDATA \"http://127.0.0.1:9/d?\">]>"
      "<WMT_MS_Capabilities version=\"1.1.1\"><Service><Title>t</Title></Service><Capability><Request><GetMap>"
      "<DCPType><HTTP><Get><OnlineResource/></Get></HTTP></DCPType></GetMap></Request><Layer><Title>r</Title>"
      "<BoundingBox minx=\"0\" miny=\"0\" maxx=\"1\" maxy=\"1\"/><Layer queryable=\"0\"><Title>c</Title>"
      "<BoundingBox SRS=\"EPSG:3857\" minx=\"0\" miny=\"0\" maxx=\"1\" maxy=\"1\"/></Layer></Layer></Capability>"
      "</WMT_MS_Capabilities>";
  std::string reason;
  hv2_wms_catalog *c = hv2wms::read_capabilities(text.data(), text.size(), &reason);
  ASSERT_NE(c, nullptr) << reason;
  hv2_wms_layer *l = hv2_get_wms_layer(c, 0);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(hv2_is_wms_layer_queryable(l), -1) << "lxml: no queryable attribute";
  EXPECT_EQ(hv2_is_wms_layer_opaque(l), -1) << "lxml: no opaque attribute";
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  EXPECT_EQ(hv2_get_wms_layer_bbox(l, "EPSG:4326", &minx, &maxx, &miny, &maxy), 0) << "lxml: no SRS attribute";
  EXPECT_EQ(hv2_get_wms_url_get_map_get(c), nullptr) << hv2_get_wms_url_get_map_get(c);
  ASSERT_EQ(l->children.size(), 1u);
  const hv2_wms_layer *child = l->children[0];
  EXPECT_EQ(child->queryable, 0) << "written beside the declared default";
  EXPECT_EQ(hv2_is_wms_layer_opaque(l->children[0]), -1);
  ASSERT_EQ(child->bboxes.size(), 1u);
  EXPECT_STREQ(child->bboxes[0].crs, "EPSG:3857");
  hv2_destroy_wms_catalog(c);
  expect_one_outcome(text, read_whole(text));
}

// ---- nothing a document names is read or fetched ----

// A loopback listener that counts the connections it is offered (it answers none).
class CountingListener {
 public:
  CountingListener() {
    fd_ = wmstest::ListenOnLoopback(16, &port_);
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~CountingListener() { close(fd_); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Connections waiting to be accepted now.
  int offered() {
    int n = 0;
    for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; n++) close(c);
    return n;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(WmsDocsAttack, ExternalEntitiesAreNeverReadOrFetched) {
  const std::filesystem::path secret = std::filesystem::temp_directory_path() /
                                       ("wms_attack_secret_" + std::to_string(getpid()) + ".txt");
  std::ofstream(secret) << "SECRET-BYTES";
  const std::string dtd_file = std::filesystem::temp_directory_path() /
                               ("wms_attack_" + std::to_string(getpid()) + ".dtd");
  std::ofstream(dtd_file) << "<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">";
  CountingListener listener;
  ASSERT_GT(listener.port(), 0);
  const std::string file = "file://" + secret.string();
  const std::string http = listener.base() + "/x";
  const std::string prolog = "<!DOCTYPE WMT_MS_Capabilities [";
  const struct {
    const char *name;
    std::string text;
  } rows[] = {
      {"a file: entity in the text", caps(prolog + "<!ENTITY x SYSTEM \"" + file + "\">]>", "<Title>a &x; b</Title>")},
      {"a plain path entity", caps(prolog + "<!ENTITY x SYSTEM \"" + secret.string() + "\">]>", "<Title>&x;</Title>")},
      {"an http: entity", caps(prolog + "<!ENTITY x SYSTEM \"" + http + "\">]>", "<Title>&x;</Title>")},
      {"a parameter entity from a file",
       caps(prolog + "<!ENTITY % p SYSTEM \"file://" + dtd_file + "\"> %p;]>", "<Title>&leak;</Title>")},
      {"a parameter entity over http",
       caps(prolog + "<!ENTITY % p SYSTEM \"" + http + "\"> %p;]>", "<Title>t</Title>")},
      {"an external DTD over http", caps("<!DOCTYPE WMT_MS_Capabilities SYSTEM \"" + http + "\">", "<Title>t</Title>")},
      {"an external DTD from a file",
       caps("<!DOCTYPE WMT_MS_Capabilities SYSTEM \"" + dtd_file + "\">", "<Title>&leak;</Title>")},
      {"an XInclude", caps("", "<Title><xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + file +
                                   "\" parse=\"text\"/></Title>")},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string whole = read_whole(row.text);
    EXPECT_EQ(whole.find("SECRET"), std::string::npos) << whole;
    EXPECT_EQ(read_pieces(row.text, 5).find("SECRET"), std::string::npos);
    EXPECT_EQ(read_stored(row.text).find("SECRET"), std::string::npos);
    EXPECT_EQ(listener.offered(), 0) << "the document's address was fetched";
  }
  std::filesystem::remove(secret);
  std::filesystem::remove(dtd_file);
}

// ---- tile patterns ----
struct PatternRow {
  const char *name;
  const char *pattern;
  int width, height;  // what the pattern reads
  bool accepted;      // by the size check
};

void expect_pattern(const PatternRow &row) {
  hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text(row.pattern));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tile_width, row.width);
  EXPECT_EQ(p->tile_height, row.height);
  char *why = nullptr;
  EXPECT_EQ(hv2_check_wms_tile_pattern(p, &why), row.accepted ? 1 : 0) << (why != nullptr ? why : "");
  std::free(why);
  hv2_destroy_wms_tile_pattern(p);
}

TEST(WmsDocsAttack, TilePatternKeysWhereverTheyStand) {
  const PatternRow rows[] = {
      {"a whole GetMap URL", "http://h/wms?WIDTH=256&HEIGHT=256&bbox=0,0,1,1", 256, 256, true},
      {"keys in any case", "wIdTh=512&HeIgHt=128", 512, 128, true},
      {"the later of two widths (too wide)", "width=256&width=5000&height=256", 5000, 256, false},
      {"a key with no '='", "width&height=256", 0, 256, true},
      {"an empty value", "width=&height=", 0, 0, true},
      {"a negative size", "width=-1&height=256", -1, 256, false},
      {"a huge number", "width=99999999999999999999&height=1", INT32_MAX, 1, false},
      {"4096 is the largest side", "width=4096&height=4096", 4096, 4096, true},
      {"4097 is refused", "width=256&height=4097", 256, 4097, false},
      {"a '?' inside a value", "layers=a?b&width=9000&height=1", 9000, 1, false},
      {"two '?' in the address", "http://h/w?x?WIDTH=5000&height=1", 5000, 1, false},
      {"a fragment after the width", "width=5000#x&height=1", 5000, 1, false},
      {"blanks around the number", "width= 5000 &height=1", 5000, 1, false},
      {"a plus sign", "width=+5000&height=1", 5000, 1, false},
      // The later of two widths is the one checked (and the tile's size), though the tile URL
      // carries both to the server.
      {"the later of two widths (within)", "width=5000&width=256&height=256", 256, 256, true},
  };
  for (const PatternRow &row : rows) {
    SCOPED_TRACE(row.name);
    expect_pattern(row);
  }
}

// A percent-encoded key or value is the same parameter to the server once it decodes the query:
// the size it names is read and checked like a plain one, so a 5000-pixel tile is refused by the
// check and by the tile service's walk. The tile URL keeps the escapes as the pattern writes
// them (the server decodes them into what was judged), an escaped bbox key included, whose value
// is the tile's box.
TEST(WmsDocsAttack, TilePatternPercentEscapesAreReadAsTheServerReadsThem) {
  const PatternRow rows[] = {
      {"an escaped letter in the key", "WID%54H=5000&HEIGHT=256", 5000, 256, false},
      {"an escaped digit in the value", "width=%35000&height=256", 5000, 256, false},
      {"escapes in lower case", "width=256&h%65ight=%34%30%39%37", 256, 4097, false},
      {"an escaped key within the bound", "WID%54H=256&HEIGHT=256", 256, 256, true},
      {"an escaped '%' decodes once", "width=%2535000&height=1", 0, 1, true},
      {"a broken escape stays text", "width=%3&height=%G1", 0, 0, true},
      {"an escaped NUL ends the number", "width=1%005000&height=1", 1, 1, true},
      {"an escaped key after the address", "http://h/wms?W%49DTH=9000&height=1", 9000, 1, false},
  };
  for (const PatternRow &row : rows) {
    SCOPED_TRACE(row.name);
    expect_pattern(row);
    // The tile service's walk keeps the pattern only when the check does.
    std::string escaped;
    for (const char *c = row.pattern; *c; c++) escaped += *c == '&' ? std::string("&amp;") : std::string(1, *c);
    const std::string doc = "<WMS_Tile_Service><TiledPatterns><TiledGroup><Name>g</Name><TilePattern>" + escaped +
                            "</TilePattern></TiledGroup></TiledPatterns></WMS_Tile_Service>";
    hv2_wms_catalog *c = hv2_parse_wms_capabilities("<r/>");
    ASSERT_NE(c, nullptr);
    hv2_parse_wms_tile_service(c, doc.c_str());
    ASSERT_EQ(c->groups.size(), 1u);
    EXPECT_EQ(c->groups[0]->patterns.size(), row.accepted ? 1u : 0u);
    EXPECT_EQ(c->tile_refusals.empty(), row.accepted) << c->tile_refusals;
    hv2_destroy_wms_catalog(c);
  }
  // The escapes are written as the pattern spells them; an escaped bbox key gets the tile's box.
  hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text("WID%54H=256&HEIGHT=256&BBO%58=0,0,2,2"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->extent_x, 2.0);
  char *url = hv2_build_wms_tile_url(p, "http://h/wms", 4, 6);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(url, "http://h/wms?WID%54H=256&HEIGHT=256&BBO%58=4.000000,6.000000,6.000000,8.000000");
  sqlite3_free(url);
  hv2_destroy_wms_tile_pattern(p);
}

// ---- the tile service's attempts ----

// What the tile server does with one GetTileService request.
enum class Act { ok, reset, hang, garbage, empty, redirect, exception };

// A loopback server: /caps gives a capabilities document whose GetTileService address is this
// server's /tiles; the n-th request of /tiles gets the n-th act of the script (the last one
// repeats); /moved gives the tile service. A hung answer waits until the client closes.
class TileServer {
 public:
  // `caps_length`: the capabilities document padded with a comment to this many bytes.
  // `tiles`: the tile service's document in place of the one-group default.
  explicit TileServer(const std::vector<Act> &script, size_t caps_length = 0, std::string tiles = "") {
    using wmstest::Deliver;
    std::string caps =
        "<WMT_MS_Capabilities version=\"1.1.1\"><Capability><Request><GetTileService><DCPType><HTTP><Get>"
        "<OnlineResource xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"" +
        server_.Base() +
        "/tiles?\"/></Get></HTTP></DCPType></GetTileService></Request><Layer><Title>root</Title><Layer><Name>a</Name>"
        "</Layer></Layer></Capability></WMT_MS_Capabilities>";
    if (tiles.empty())
      tiles =
          "<WMS_Tile_Service version=\"0.1\"><TiledPatterns><TiledGroup><Name>g</Name><TilePattern>width=256&amp;"
          "height=256&amp;bbox=0,0,1,1</TilePattern></TiledGroup></TiledPatterns></WMS_Tile_Service>";
    if (caps_length > caps.size() + 7) caps += "<!--" + std::string(caps_length - caps.size() - 7, 'p') + "-->";
    wmstest::Script attempts;
    for (const Act act : script) {
      switch (act) {
        case Act::ok: attempts.push_back({Deliver::length, tiles}); break;
        case Act::garbage: attempts.push_back({Deliver::length, "\x89PNG not a document at all"}); break;
        case Act::empty: attempts.push_back({Deliver::length, ""}); break;
        case Act::exception:
          attempts.push_back(
              {Deliver::length,
               "<ServiceExceptionReport><ServiceException>busy</ServiceException></ServiceExceptionReport>"});
          break;
        case Act::redirect: attempts.push_back({Deliver::redirect, "/moved?request=GetTileService"}); break;
        case Act::reset: attempts.push_back({Deliver::reset, ""}); break;
        case Act::hang: attempts.push_back({Deliver::hang, ""}); break;
      }
    }
    server_.Start({{"/caps", wmstest::Replies(caps, {Deliver::length})},
                   {"/tiles", attempts},
                   {"/moved", wmstest::Replies(tiles, {Deliver::length})}});
  }
  std::string caps_url() const { return server_.Url("/caps?SERVICE=WMS"); }
  int tile_requests() const { return server_.Requests("/tiles"); }
  int caps_requests() const { return server_.Requests("/caps"); }

 private:
  wmstest::ScriptServer server_;
};

struct StopAfter {
  const TileServer *server;
  int requests;  // the abort check says stop once the server has seen this many tile requests
  int calls_after = 0;
};

int stop_after(void *context) {
  auto *s = static_cast<StopAfter *>(context);
  if (s->server->tile_requests() < s->requests) return 0;
  s->calls_after++;
  return 1;
}

struct AttemptRow {
  const char *name;
  std::vector<Act> script;
  bool loaded;
  int requests;
  const char *reason;  // the start of the reason when nothing loaded
};

void expect_attempts(const AttemptRow &row, int stop_at = 0, const std::string &tiles = "") {
  TileServer server(row.script, 0, tiles);
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_wms_request_options options;
  hv2_init_wms_request_options(&options);
  options.deadline_ms = 1500;  // a hung attempt ends here
  StopAfter stop{&server, stop_at};
  if (stop_at > 0) {
    options.abort = stop_after;
    options.abort_context = &stop;
  }
  char *why = nullptr;
  hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, server.caps_url().c_str(), nullptr, &options, &why);
  const std::string reason = why != nullptr ? why : "";
  std::free(why);
  EXPECT_EQ(c != nullptr, row.loaded) << reason;
  EXPECT_EQ(server.tile_requests(), row.requests) << reason;
  if (!row.loaded) {
    EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << reason;
  }
  if (stop_at > 0) {
    EXPECT_EQ(stop.calls_after, 1) << "the abort check was asked again after it said stop";
  }
  hv2_destroy_wms_catalog(c);
  hv2_destroy_wms_cache(cache);
}

TEST(WmsDocsAttack, TheTileServiceAttemptsAgainstHostileServers) {
  using A = Act;
  const char *failed = "the GetTileService document could not be loaded: ";
  const AttemptRow rows[] = {
      {"a reset every time", {A::reset}, false, 5, failed},
      {"hangs past its deadline, then answers", {A::hang, A::ok}, true, 2, ""},
      {"hangs four times, then answers", {A::hang, A::hang, A::hang, A::hang, A::ok}, true, 5, ""},
      {"200 with garbage: no tiled groups, one request", {A::garbage, A::ok}, true, 1, ""},
      {"an exception report with 200: no groups", {A::exception, A::ok}, true, 1, ""},
      {"an empty 200 once, then the document", {A::empty, A::ok}, true, 2, ""},
      {"a redirect every time (not followed)", {A::redirect}, false, 5, failed},
  };
  for (const AttemptRow &row : rows) {
    SCOPED_TRACE(row.name);
    expect_attempts(row);
  }
}

// A tile service past the memory budget (groups of a few bytes each cost more than eight times
// their bytes) is refused the same way at every attempt: the document is fetched and read five
// times before the load fails with the refusal.
TEST(WmsDocsAttack, ATileServicePastTheBudgetIsAskedFiveTimes) {
  const std::string group = "<TiledGroup/>";
  const size_t cost = sizeof(hv2_wms_tiled_group) + 16;
  ASSERT_GT(cost, group.size() * hv2wms::kCapabilitiesBudgetFactor);
  const size_t n = hv2wms::kCapabilitiesBudgetAllowance / (cost - group.size() * hv2wms::kCapabilitiesBudgetFactor) +
                   20000;
  std::string tiles = "<WMS_Tile_Service version=\"0.1\"><TiledPatterns>";
  tiles.reserve(n * group.size() + 128);
  for (size_t i = 0; i < n; i++) tiles += group;
  tiles += "</TiledPatterns></WMS_Tile_Service>";
  std::printf("%zu groups, %zu bytes\n", n, tiles.size());
  const AttemptRow row{"past the budget",
                       {Act::ok},
                       false,
                       5,
                       "the GetTileService document could not be loaded: the tile-service document is refused: its "
                       "catalogue would need more than 8 times"};
  expect_attempts(row, 0, tiles);
}

// The abort check says stop while an attempt runs: no other attempt follows and the check is
// not asked again.
TEST(WmsDocsAttack, AnAbortBetweenAttemptsEndsThem) {
  using A = Act;
  const AttemptRow rows[] = {
      {"a hang, stopped during it", {A::hang}, false, 1, "the GetTileService document could not be loaded: "},
      {"resets, stopped after the second", {A::reset}, false, 2, "the GetTileService document could not be loaded: "},
  };
  expect_attempts(rows[0], 1);
  expect_attempts(rows[1], 2);
}

// Percent escapes decoded, as a server decodes its query.
std::string percent_decoded(const std::string &raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// The parameters a server reads from a URL's query: split at '&' after the first '?', the key
// before the first '=', percent escapes decoded, keys in lower case.
std::vector<std::pair<std::string, std::string>> query_pairs(const std::string &url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const size_t q = url.find('?');
  if (q == std::string::npos) return pairs;
  std::stringstream in(url.substr(q + 1));
  for (std::string piece; std::getline(in, piece, '&');) {
    const size_t eq = piece.find('=');
    std::string key = percent_decoded(piece.substr(0, eq));
    for (char &ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    pairs.emplace_back(key, eq == std::string::npos ? "" : percent_decoded(piece.substr(eq + 1)));
  }
  return pairs;
}

std::vector<std::string> query_keys(const std::string &url) {
  std::vector<std::string> keys;
  for (const auto &pair : query_pairs(url)) keys.push_back(pair.first);
  return keys;
}

// A pattern that is a whole GetMap URL: its first parameter is read (the size check and the
// tile's box go by it), and the tile URL is the base URL followed by the pattern's own query, so
// the server finds each of BBOX, WIDTH and HEIGHT once. Without a base URL the pattern's address
// stands in front of its query.
TEST(WmsDocsAttack, WholeUrlPatternsGiveTheirQueryToTheTileUrl) {
  for (const char *query : {"BBOX=0,0,1,1&WIDTH=256&HEIGHT=256", "WIDTH=256&HEIGHT=256&BBOX=0,0,1,1"}) {
    const std::string text = std::string("http://h/wms?") + query;
    SCOPED_TRACE(text);
    hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text(text.c_str()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tile_width, 256);
    char *url = hv2_build_wms_tile_url(p, "http://h/wms", 5, 6);
    ASSERT_NE(url, nullptr);
    const std::vector<std::string> keys = query_keys(url);
    for (const char *name : {"bbox", "width", "height"})
      EXPECT_EQ(std::count(keys.begin(), keys.end(), name), 1) << name << ": the server reads " << url;
    EXPECT_EQ(std::string(url).rfind("http://h/wms?", 0), 0u) << url;
    EXPECT_EQ(std::string(url).find("http://", 1), std::string::npos) << url;
    sqlite3_free(url);
    hv2_destroy_wms_tile_pattern(p);
  }
  const struct {
    const char *pattern, *base, *url;
  } rows[] = {
      {"http://h/wms?BBOX=0,0,1,1&WIDTH=256", "http://h/wms",
       "http://h/wms?BBOX=5.000000,6.000000,6.000000,7.000000&WIDTH=256"},
      {"http://h/wms?BBOX=0,0,1,1&WIDTH=256", "http://t/?map=x",
       "http://t/?map=x&BBOX=5.000000,6.000000,6.000000,7.000000&WIDTH=256"},
      {"http://h/wms?BBOX=0,0,1,1&WIDTH=256", "", "http://h/wms?BBOX=5.000000,6.000000,6.000000,7.000000&WIDTH=256"},
      {"http://h/wms?&WIDTH=256&BBOX=0,0,1,1", "http://t/?",
       "http://t/?WIDTH=256&BBOX=5.000000,6.000000,6.000000,7.000000"},
      {"http://h/wms?", "http://t/?", "http://t/?"},
      {"http://h/w?x?WIDTH=5000&height=1", "http://t/?", "http://t/?WIDTH=5000&height=1"},
      {"layers=a?b&WIDTH=1", "http://t/?", "http://t/?layers=a%3Fb&WIDTH=1"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " behind " + row.base);
    hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text(row.pattern));
    ASSERT_NE(p, nullptr);
    char *url = hv2_build_wms_tile_url(p, row.base, 5, 6);
    EXPECT_STREQ(url, row.url);
    sqlite3_free(url);
    // The request text shown to the user stays as the pattern spells it.
    char *request = hv2_get_wms_tile_pattern_request(p);
    EXPECT_STREQ(request, row.pattern);
    sqlite3_free(request);
    hv2_destroy_wms_tile_pattern(p);
  }
}

// Generated patterns (the size, box and other pieces in any order, behind an address or not,
// any of their characters percent-escaped in either case) against the server's reading of the
// tile URL built from them: the sides the pattern reads and checks are those the server is
// asked for, and the server finds one box, the tile's.
TEST(WmsDocsAttack, GeneratedEscapedPatternsAskWhatWasChecked) {
  std::mt19937 random(76003);
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  const auto escaped = [&](const std::string &text) {
    std::string out;
    char hex[4];
    for (const char ch : text) {
      if (pick(3) == 0) {
        std::snprintf(hex, sizeof hex, pick(2) ? "%%%02X" : "%%%02x", static_cast<unsigned char>(ch));
        out += hex;
      } else {
        out += ch;
      }
    }
    return out;
  };
  int refused = 0;
  for (int round = 0; round < 2000; round++) {
    const int width = static_cast<int>(pick(6000)), height = static_cast<int>(pick(6000));
    std::vector<std::string> pieces = {escaped(pick(2) ? "WIDTH" : "width") + "=" + escaped(std::to_string(width)),
                                       escaped(pick(2) ? "HEIGHT" : "Height") + "=" + escaped(std::to_string(height)),
                                       escaped("bbox") + "=" + escaped("0,0,2,2"), escaped("layers") + "=a",
                                       "format=" + escaped("image/png")};
    std::shuffle(pieces.begin(), pieces.end(), random);
    std::string text = pick(2) ? "http://h/wms?" : "";
    for (size_t i = 0; i < pieces.size(); i++) text += (i ? "&" : "") + pieces[i];
    SCOPED_TRACE(text);
    hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text(text.c_str()));
    ASSERT_NE(p, nullptr);
    char *url = hv2_build_wms_tile_url(p, "http://t/wms", 4, 6);
    ASSERT_NE(url, nullptr);
    int asked_width = -1, asked_height = -1, boxes = 0;
    for (const auto &pair : query_pairs(url)) {
      if (pair.first == "width") asked_width = std::atoi(pair.second.c_str());
      if (pair.first == "height") asked_height = std::atoi(pair.second.c_str());
      if (pair.first == "bbox") {
        boxes++;
        EXPECT_EQ(pair.second, "4.000000,6.000000,6.000000,8.000000") << url;
      }
    }
    EXPECT_EQ(boxes, 1) << url;
    EXPECT_EQ(p->tile_width, asked_width) << url;
    EXPECT_EQ(p->tile_height, asked_height) << url;
    const bool within = asked_width <= 4096 && asked_height <= 4096;
    EXPECT_EQ(hv2_check_wms_tile_pattern(p, nullptr), within ? 1 : 0) << url;
    refused += within ? 0 : 1;
    sqlite3_free(url);
    hv2_destroy_wms_tile_pattern(p);
  }
  EXPECT_GT(refused, 200);
  EXPECT_LT(refused, 1800);
}

// ---- the session's cache at its size ----

// A document whose stored copy (its bytes and a NUL) fills the cache exactly, one a byte larger,
// and a smaller one: the second load gives the first load's catalogue whether the text was
// kept or fetched again, and only the one that fits is kept.
TEST(WmsDocsAttack, TheCachesSizeLimitKeepsOneOutcome) {
  const int limit = 4 << 20;  // the smallest the cache may be
  const struct {
    size_t length;
    int requests;  // of the capabilities, for two loads
  } rows[] = {{size_t{limit} - 1, 1}, {size_t{limit}, 2}, {1000, 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.length);
    TileServer server({Act::ok}, row.length);
    hv2_wms_cache *cache = hv2_create_wms_cache();
    hv2_set_wms_cache_max_size(cache, limit);
    ASSERT_EQ(hv2_get_wms_cache_max_size(cache), limit);
    char *why = nullptr;
    const std::string once =
        outcome(hv2_create_wms_catalog_ex(cache, server.caps_url().c_str(), nullptr, nullptr, &why), "");
    std::free(why);
    EXPECT_NE(once.find("G(g|"), std::string::npos) << once.substr(0, 200);
    const std::string again =
        outcome(hv2_create_wms_catalog_ex(cache, server.caps_url().c_str(), nullptr, nullptr, &why), "");
    std::free(why);
    EXPECT_EQ(again, once);
    EXPECT_EQ(server.caps_requests(), row.requests);
    hv2_destroy_wms_cache(cache);
  }
}

// ---- the parse's own cost ----

// One outcome for every delivery and from the cache, which must be a catalogue (`loads`) or the
// refusal naming `bound`.
void expect_bound(const std::string &text, bool loads, const std::string &bound) {
  const std::string whole = read_whole(text);
  if (loads) {
    EXPECT_EQ(whole.rfind("reason: ", 0), std::string::npos) << whole.substr(0, 300);
  } else {
    EXPECT_EQ(whole, "reason: the capabilities document is refused: " + bound);
  }
  for (const size_t piece : {1ul, 7ul, 4093ul, 16384ul, 65536ul}) EXPECT_EQ(read_pieces(text, piece), whole) << piece;
  EXPECT_EQ(read_pieces(text, 0, 3), whole);
  expect_stored(text, whole);
}

std::string attributes(size_t from, size_t n, const char *name = " a") {
  std::string out;
  for (size_t i = from; i < from + n; i++) out += name + std::to_string(i) + "=\"\"";
  return out;
}

// libxml2 compares each attribute of a start tag with those before it, inside one parse call
// where no abort check is read (measured: 40,000 attributes 0.6 s, 80,000 2.3 s, 160,000 11 s
// under the sanitizers), and takes a start tag only once its end has arrived: an element of
// more than 1,000 attributes (namespace declarations and declared defaults counted) is refused
// before libxml2 takes it (in an entity's markup, when the entity is declared), one of 1,000
// loads, however many such elements there are.
TEST(WmsDocsAttack, AttributesOfOneStartTagAreBounded) {
  const size_t bound = hv2wms::kDocumentMaxAttributes;
  const std::string refused = "an element has more than " + std::to_string(bound) + " attributes";
  const std::string xmlns = " xmlns:x=\"http://x.invalid/\"";
  const struct {
    const char *name;
    std::string text;
    bool loads;
  } rows[] = {
      {"1,000 attributes", many(1, "<Layer" + attributes(0, bound) + "/>"), true},
      {"1,001 attributes", many(1, "<Layer" + attributes(0, bound + 1) + "/>"), false},
      {"80,000 attributes", many(1, "<Layer" + attributes(0, 80000) + "/>"), false},
      {"80,000 attributes, the tag never ended", many(1, "<Layer" + attributes(0, 80000)), false},
      {"80,000 attributes with '=' and '>' in quoted values",
       many(
           1, "<Layer" +
                  [] {
                    std::string out;
                    for (int i = 0; i < 80000; i++) out += " a" + std::to_string(i) + "='=>\"'";
                    return out;
                  }() +
                  "/>"),
       false},
      {"999 attributes and a namespace", many(1, "<Layer" + xmlns + attributes(0, bound - 1) + "/>"), true},
      {"1,000 attributes and a namespace", many(1, "<Layer" + xmlns + attributes(0, bound) + "/>"), false},
      {"1,000 attributes on each of 300 elements", many(300, "<Layer" + attributes(0, bound) + "/>"), true},
      {"80,000 attributes in an entity's markup",
       "<!DOCTYPE WMT_MS_Capabilities [<!ENTITY m '<Layer" + attributes(0, 80000) + "/>'>]>" +
           many(1, "<Layer><Title>&m;</Title></Layer>"),
       false},
      {"1,000 attributes in an entity's markup",
       "<!DOCTYPE WMT_MS_Capabilities [<!ENTITY m '<Layer" + attributes(0, bound) + "/>'>]>" +
           many(1, "<Layer><Title>&m;</Title></Layer>"),
       true},
      {"declared defaults count",
       "<!DOCTYPE WMT_MS_Capabilities [<!ATTLIST Layer" +
           [] {
             std::string out;
             for (int i = 0; i < 10; i++) out += " d" + std::to_string(i) + " CDATA \"1\"";
             return out;
           }() +
           ">]>" + many(1, "<Layer" + attributes(0, bound - 9) + "/>"),
       false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    expect_bound(row.text, row.loads, refused);
  }
}

// Namespace declarations in scope: libxml2 looks every prefixed name up through all of them
// (measured, 1,000,000 prefixed elements: 0.20 s under 1 declaration, 0.60 s under 1,000, 1.7 s
// under 4,000), so at most 256 may be in scope at once; those of closed elements are out of it.
TEST(WmsDocsAttack, NamespacesInScopeAreBounded) {
  const size_t bound = hv2wms::kDocumentMaxNamespacesInScope;
  const std::string refused = "more than " + std::to_string(bound) + " namespace declarations are in scope";
  const auto declared = [](size_t from, size_t n) { return attributes(from, n, " xmlns:p"); };
  // The declarations' values are empty names, which XML 1.0 namespaces forbid; give them one.
  const auto named = [](std::string text) {
    for (size_t at = 0; (at = text.find("=\"\"", at)) != std::string::npos; at += 4) text.replace(at, 3, "=\"u:x\"");
    return text;
  };
  const auto root = [&](size_t n, const std::string &layers) {
    return named("<WMT_MS_Capabilities version=\"1.1.1\"" + declared(0, n) +
                 "><Service><Title>t</Title></Service><Capability><Layer><Title>root</Title>" + layers +
                 "</Layer></Capability></WMT_MS_Capabilities>");
  };
  const struct {
    const char *name;
    std::string text;
    bool loads;
  } rows[] = {
      {"256 on the root", root(bound, "<p0:a/>"), true},
      {"257 on the root", root(bound + 1, "<p0:a/>"), false},
      {"128 on the root, 128 on a layer", root(128, "<Layer" + named(declared(200, 128)) + "/>"), true},
      {"128 on the root, 129 on a layer", root(128, "<Layer" + named(declared(200, 129)) + "/>"), false},
      {"200 on each of 500 sibling layers",
       root(0,
            [&] {
              std::string out;
              for (int i = 0; i < 500; i++) out += "<Layer" + named(declared(0, 200)) + "><p0:a/></Layer>";
              return out;
            }()),
       true},
      {"200 on two nested layers",
       root(0, "<Layer" + named(declared(0, 200)) + "><Layer" + named(declared(300, 200)) + "/></Layer>"), false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    expect_bound(row.text, row.loads, refused);
  }
}

// libxml2's dictionary of names (at most 16,384 chains in this version) makes each new name cost
// in proportion to the names before it (measured with the release build: 100,000 names 1.5
// times one name's cost, 300,000 4.5 times, 1,000,000 (8.9 MB) 128 times, 21 s; 3,000,000
// 204 s): a document of more than 100,000 distinct names (of elements, attributes, prefixes,
// entities, declarations) is refused as the parse passes it (an entity's markup, parsed whole at
// its first reference, when it is declared); one of fewer loads. The real documents here hold
// fewer than 100.
TEST(WmsDocsAttack, DistinctNamesAreBounded) {
  const size_t bound = hv2wms::kDocumentMaxNames;
  const std::string refused = "it holds more than " + std::to_string(bound) + " distinct names";
  const auto names = [](size_t n, const char *form) {
    std::string out;
    char name[64];
    for (size_t i = 0; i < n; i++) {
      std::snprintf(name, sizeof name, form, i);
      out += name;
    }
    return out;
  };
  const struct {
    const char *name;
    std::string text;
    bool loads;
    const char *reason = nullptr;  // another than the bound's
  } rows[] = {
      {"100 fewer element names than the bound", many(1, "<x>" + names(bound - 100, "<a%zx/>") + "</x>"), true},
      {"one element name past the bound", many(1, "<x>" + names(bound + 1, "<a%zx/>") + "</x>"), false},
      {"300,000 element names", many(1, "<x>" + names(300000, "<a%zx/>") + "</x>"), false},
      {"attribute names, one an element", many(1, names(bound + 1, "<Layer b%zx=\"\"/>")), false},
      {"names declared in the internal subset",
       "<!DOCTYPE WMT_MS_Capabilities [" + names(bound + 1, "<!ELEMENT e%zx ANY>") + "]>" + many(1, "<Layer/>"), false},
      {"names in an entity's markup",
       "<!DOCTYPE WMT_MS_Capabilities [<!ENTITY m \"" + names(bound + 1, "<a%zx/>") + "\">]>" +
           many(1, "<Layer><Title>&m;</Title></Layer>"),
       false, "an entity's text may hold more than 100000 distinct names"},
      {"the same names again and again",
       many(
           1, "<x>" +
                  [] {
                    std::string out;
                    for (int i = 0; i < 300000; i++) out += "<a" + std::to_string(i % 1000) + "/>";
                    return out;
                  }() +
                  "</x>"),
       true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    expect_bound(row.text, row.loads, row.reason != nullptr ? row.reason : refused);
  }
}

}  // namespace
