// Capabilities and tile-service documents read as they arrive: the same catalogue whatever the
// pieces the bytes come in (a seeded generator of piece sizes over the fixture documents), the
// abort check read inside the tile-service parse (counted calls, from the cache, no clock), and
// the texts of exceptions inside the client's C entries and callbacks (hv2::testFault throws at
// a named point): a std::out_of_range gives its own text, a bad_alloc still says out of memory,
// anything else "unknown error". A loopback server of scripted answers shows one outcome for
// one text (read whole, streamed with a length or in chunks, loaded again from the session's
// cache, in any encoding) and the tile service's attempts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <algorithm>

#include "halvane/wms/wms_internal.h"
#include "tests/halvane/wms/catalog_text.h"
#include "tests/halvane/wms/script_server.h"

namespace {

using wmstest::CatalogText;

// ---- the fault the seam throws: at the named point, of the chosen kind ----
enum class Throw { nothing, out_of_range, bad_alloc, other };
const char *g_point = "";
Throw g_throw = Throw::nothing;

}  // namespace

namespace hv2 {
void testFault(const char *where) {
  if (g_throw == Throw::nothing || std::strcmp(where, g_point) != 0) return;
  switch (g_throw) {
    case Throw::out_of_range: throw std::out_of_range(std::string("a fault at ") + where);
    case Throw::bad_alloc: throw std::bad_alloc();
    case Throw::other: throw 42;
    case Throw::nothing: break;
  }
}
}  // namespace hv2

namespace {

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path fixtures() {
  const char *source = std::getenv("ORVANTA_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "tests" / "fixtures" / "wms";
}

// The document handed to a stream reader in pieces of the sizes the generator draws.
template <typename Finish>
auto read_in_pieces(hv2wms::DocumentKind kind, const std::string &text, std::mt19937 &random, size_t largest,
                    Finish &&finish) {
  hv2wms::DocumentReader reader(kind, nullptr);
  std::uniform_int_distribution<size_t> size(1, largest);
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min(size(random), text.size() - at);
    reader.feed(text.data() + at, n);
    at += n;
  }
  return finish(reader);
}

TEST(WmsStream, PiecesOfAnySizeGiveTheCatalogueOfTheWholeText) {
  std::mt19937 random(20261230);
  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(fixtures()))
    if (e.path().extension() == ".xml") files.push_back(e.path());
  ASSERT_GE(files.size(), 10u);
  for (const auto &path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = read_file(path);
    std::string reason;
    hv2_wms_catalog *whole = hv2wms::read_capabilities(text.data(), text.size(), &reason);
    hv2_wms_catalog *tiles_whole = hv2_parse_wms_capabilities("<none/>");
    hv2_parse_wms_tile_service(tiles_whole, text.c_str());
    const std::string expected = CatalogText(whole), expected_tiles = CatalogText(tiles_whole);
    if (path.filename() == "getTileService-demo.xml")
      EXPECT_FALSE(tiles_whole->groups.empty());
    else
      EXPECT_FALSE(whole == nullptr || whole->layers.empty()) << reason;
    for (const size_t largest : {1ul, 7ul, 4096ul, 70000ul}) {
      SCOPED_TRACE(largest);
      const std::string streamed =
          read_in_pieces(hv2wms::DocumentKind::capabilities, text, random, largest, [](hv2wms::DocumentReader &r) {
            std::string why;
            hv2wms::CapabilitiesFailure failure;
            hv2_wms_catalog *c = r.finish(&why, nullptr, &failure);
            std::string d = CatalogText(c);
            hv2_destroy_wms_catalog(c);
            return d;
          });
      EXPECT_EQ(streamed, expected);
      const std::string tiles =
          read_in_pieces(hv2wms::DocumentKind::tile_service, text, random, largest, [](hv2wms::DocumentReader &r) {
            hv2_wms_catalog *c = hv2_parse_wms_capabilities("<none/>");
            std::string why;
            hv2wms::CapabilitiesFailure failure;
            r.finish_tile_service(c, &why, &failure);
            std::string d = CatalogText(c);
            hv2_destroy_wms_catalog(c);
            return d;
          });
      EXPECT_EQ(tiles, expected_tiles);
    }
    hv2_destroy_wms_catalog(whole);
    hv2_destroy_wms_catalog(tiles_whole);
  }
}

// ---- the abort check inside the tile-service parse ----
constexpr const char *kCapsUrl = "http://caps.invalid/wms?SERVICE=WMS&REQUEST=GetCapabilities";
constexpr const char *kTilesUrl = "http://tiles.invalid/ts?request=GetTileService";

std::string capabilities_with_tiles() {
  return "<WMT_MS_Capabilities version=\"1.1.1\"><Capability><Request><GetTileService><DCPType><HTTP><Get>"
         "<OnlineResource xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"http://tiles.invalid/ts?\"/>"
         "</Get></HTTP></DCPType></GetTileService></Request><Layer><Title>root</Title><Layer><Name>a</Name>"
         "<Title>A</Title></Layer></Layer></Capability></WMT_MS_Capabilities>";
}

std::string tile_service(int groups, int patterns_each) {
  std::string out =
      "<WMS_Tile_Service version=\"0.1\"><Service><Name>WMS</Name><Title>tiles</Title></Service>"
      "<TiledPatterns>";
  for (int g = 0; g < groups; g++) {
    out += "<TiledGroup><Name>g" + std::to_string(g) + "</Name><Title>group</Title>";
    for (int p = 0; p < patterns_each; p++)
      out += "<TilePattern>request=GetMap&amp;layers=g" + std::to_string(g) +
             "&amp;srs=EPSG:4326&amp;format=image/png&amp;styles=&amp;width=256&amp;height=256&amp;bbox=" +
             std::to_string(p) + ",0," + std::to_string(p + 1) + ",1</TilePattern>";
    out += "</TiledGroup>";
  }
  return out + "</TiledPatterns></WMS_Tile_Service>";
}

struct AbortCount {
  long calls = 0;
  long from = 0;  // answers 1 from this call on (0: never)
};

int count_abort(void *context) {
  auto *a = static_cast<AbortCount *>(context);
  return ++a->calls >= a->from && a->from > 0 ? 1 : 0;
}

// A load of the catalogue from a cache that holds both documents: the calls of the abort check.
long load(const std::string &tiles, long from, std::string *error, size_t *groups) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  const std::string caps = capabilities_with_tiles();
  hv2_add_wms_cached_response(cache, kCapsUrl, reinterpret_cast<const unsigned char *>(caps.data()),
                              static_cast<int>(caps.size()));
  hv2_add_wms_cached_response(cache, kTilesUrl, reinterpret_cast<const unsigned char *>(tiles.data()),
                              static_cast<int>(tiles.size()));
  AbortCount count;
  count.from = from;
  hv2_wms_request_options options;
  hv2_init_wms_request_options(&options);
  options.abort = count_abort;
  options.abort_context = &count;
  char *why = nullptr;
  hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, kCapsUrl, nullptr, &options, &why);
  *error = why != nullptr ? why : "";
  *groups = c != nullptr ? c->groups.size() : 0;
  std::free(why);
  hv2_destroy_wms_catalog(c);
  hv2_destroy_wms_cache(cache);
  return count.calls;
}

TEST(WmsStream, AnAbortInsideTheTileServiceParseEndsTheLoad) {
  std::string error;
  size_t groups = 0;
  // With a tile service of nothing, the last call is the one before the tile service's only
  // chunk: every call from it on belongs to the tile-service parse.
  const long before = load(tile_service(0, 0), 0, &error, &groups);
  ASSERT_EQ(error, "");
  const std::string big = tile_service(2000, 10);
  ASSERT_GT(big.size(), size_t{2} << 20);
  const long whole = load(big, 0, &error, &groups);
  ASSERT_EQ(error, "");
  EXPECT_EQ(groups, 2000u);
  // Three chunks of 1 MiB and one look every 4,096 groups and patterns (22,000 of them).
  EXPECT_GE(whole - before, 2 + 22000 / 4096) << "the parse does not read the abort check";
  for (long k = before; k <= whole; k++) {
    SCOPED_TRACE(k);
    const long calls = load(big, k, &error, &groups);
    EXPECT_EQ(calls, k) << "the load went on reading the abort check";
    EXPECT_EQ(error, "the GetTileService document could not be loaded: the request was aborted");
    EXPECT_EQ(groups, 0u);
  }
  EXPECT_EQ(load(big, whole + 1, &error, &groups), whole);
  EXPECT_EQ(error, "");
  EXPECT_EQ(groups, 2000u);
}

// ---- exception texts ----

using wmstest::Deliver;
using wmstest::Gzip;
using wmstest::Replies;
using wmstest::ScriptServer;

std::string caps_url(const ScriptServer &server) { return server.Url("/caps?SERVICE=WMS"); }

TEST(WmsStream, ExceptionsGiveTheirOwnTextAndOnlyBadAllocReadsAsMemory) {
  const std::string caps = capabilities_with_tiles();
  ScriptServer server;
  server.Start({{"/caps", Replies("<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Name>a</Name><Title>A"
                                  "</Title></Layer></Capability></WMS_Capabilities>",
                                  {Deliver::length})}});
  // The entry that meets the fault, its error output.
  const auto cached_catalog = [&caps]() {
    hv2_wms_cache *cache = hv2_create_wms_cache();
    hv2_add_wms_cached_response(cache, kCapsUrl, reinterpret_cast<const unsigned char *>(caps.data()),
                                static_cast<int>(caps.size()));
    const std::string tiles = tile_service(1, 1);
    hv2_add_wms_cached_response(cache, kTilesUrl, reinterpret_cast<const unsigned char *>(tiles.data()),
                                static_cast<int>(tiles.size()));
    char *why = nullptr;
    hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, kCapsUrl, nullptr, nullptr, &why);
    std::string out = c == nullptr && why != nullptr ? why : "(no failure)";
    std::free(why);
    hv2_destroy_wms_catalog(c);
    hv2_destroy_wms_cache(cache);
    return out;
  };
  const auto downloaded_catalog = [&server]() {
    hv2_wms_cache *cache = hv2_create_wms_cache();
    char *why = nullptr;
    hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, caps_url(server).c_str(), nullptr, nullptr, &why);
    std::string out = c == nullptr && why != nullptr ? why : "(no failure)";
    std::free(why);
    hv2_destroy_wms_catalog(c);
    hv2_destroy_wms_cache(cache);
    return out;
  };
  const auto tile_service_load = [&caps]() {
    hv2_wms_cache *cache = hv2_create_wms_cache();
    const std::string tiles = tile_service(1, 1);
    hv2_add_wms_cached_response(cache, kTilesUrl, reinterpret_cast<const unsigned char *>(tiles.data()),
                                static_cast<int>(tiles.size()));
    hv2_wms_catalog *c = hv2_parse_wms_capabilities(caps.c_str());
    char *why = nullptr;
    const int loaded = hv2_load_wms_tile_service_ex(cache, c, nullptr, nullptr, &why);
    std::string out = loaded == 0 && why != nullptr ? why : "(no failure)";
    std::free(why);
    hv2_destroy_wms_catalog(c);
    hv2_destroy_wms_cache(cache);
    return out;
  };
  const auto pattern_check = []() {
    char *text = hv2wms::dup_text("request=GetMap&width=256&height=256&bbox=0,0,1,1");
    hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(text);
    char *why = nullptr;
    const int ok = hv2_check_wms_tile_pattern(p, &why);
    std::string out = ok == 0 && why != nullptr ? why : "(no failure)";
    std::free(why);
    hv2_destroy_wms_tile_pattern(p);
    return out;
  };
  const auto transfer = []() {
    hv2_wms_buffer headers, body;
    hv2_init_wms_buffer(&headers);
    hv2_init_wms_buffer(&body);
    char *why = nullptr;
    int status = 0;
    const int ok = hv2_wms_transfer_ex("http://127.0.0.1:9/", nullptr, 0, nullptr, &status, &headers, &body, &why);
    std::string out = ok == 0 && why != nullptr ? why : "(no failure)";
    std::free(why);
    hv2_reset_wms_buffer(&headers);
    hv2_reset_wms_buffer(&body);
    return out;
  };
  struct Case {
    const char *point;
    std::function<std::string()> call;
    const char *memory;  // what a bad_alloc gives
  } cases[] = {
      {"wms.catalog.create", cached_catalog, "out of memory"},
      {"wms.document.callback", cached_catalog, "out of memory while reading the capabilities"},
      {"wms.catalog.finish", cached_catalog, "out of memory while reading the capabilities"},
      {"wms.document.take", downloaded_catalog, "out of memory"},
      {"wms.tiles.load", tile_service_load, "out of memory"},
      {"wms.tiles.check", pattern_check, "out of memory"},
      {"wms.transfer", transfer, "out of memory"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.point);
    g_point = k.point;
    g_throw = Throw::nothing;
    const std::string healthy = k.call();
    EXPECT_TRUE(healthy == "(no failure)" || healthy.rfind("CURL error", 0) == 0) << healthy;
    g_throw = Throw::out_of_range;
    EXPECT_EQ(k.call(), std::string("a fault at ") + k.point);
    g_throw = Throw::bad_alloc;
    EXPECT_EQ(k.call(), k.memory);
    g_throw = Throw::other;
    EXPECT_EQ(k.call(), "unknown error");
  }
  // The tile-service parse has no error output: a fault adds nothing to the catalogue.
  g_point = "wms.tiles.parse";
  for (const Throw t : {Throw::out_of_range, Throw::bad_alloc, Throw::other}) {
    g_throw = t;
    hv2_wms_catalog *c = hv2_parse_wms_capabilities("<none/>");
    hv2_parse_wms_tile_service(c, tile_service(3, 2).c_str());
    EXPECT_TRUE(c->groups.empty());
    hv2_destroy_wms_catalog(c);
  }
  g_throw = Throw::nothing;
}


// ---- one text, one outcome: the session cache, the deliveries, the tile-service attempts ----


// A catalogue or the reason there is none, and the catalogue's dump.
struct Outcome {
  std::string dump;
  std::string reason;
  std::string text() const { return dump == "null" ? "reason: " + reason : dump; }
};

Outcome load_catalog(hv2_wms_cache *cache, const std::string &url) {
  char *why = nullptr;
  hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, url.c_str(), nullptr, nullptr, &why);
  Outcome out{CatalogText(c), why != nullptr ? why : ""};
  std::free(why);
  hv2_destroy_wms_catalog(c);
  return out;
}

// The code points of a UTF-8 text.
std::vector<unsigned long> code_points(const std::string &utf8) {
  std::vector<unsigned long> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned long c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (int k = 1; k < n; k++) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<size_t>(n);
  }
  return out;
}

enum class Encoding { utf8, latin1, utf16le_bom, utf16le, utf16be_bom, utf16be };

// A document written in UTF-8 (its declaration naming `name`) as the bytes of that encoding.
std::string encode(const std::string &utf8, Encoding e) {
  std::string out;
  const bool bom = e == Encoding::utf16le_bom || e == Encoding::utf16be_bom;
  const bool le = e == Encoding::utf16le_bom || e == Encoding::utf16le;
  if (e == Encoding::utf8) return utf8;
  if (bom) out += le ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
  for (const unsigned long c : code_points(utf8)) {
    if (e == Encoding::latin1) {
      out += static_cast<char>(c);
      continue;
    }
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += le ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// The second load of a document from the session's cache gives the first load's catalogue,
// whatever the document's encoding (its bytes hold NULs in UTF-16), for the capabilities and the
// tile service alike.
TEST(WmsStream, TheSecondLoadFromTheCacheGivesTheFirstLoadsCatalogue) {
  struct Row {
    Encoding encoding;
    const char *declared;
  } rows[] = {
      {Encoding::utf8, "UTF-8"},     {Encoding::latin1, "ISO-8859-1"},  {Encoding::utf16le_bom, "UTF-16"},
      {Encoding::utf16le, "UTF-16"}, {Encoding::utf16be_bom, "UTF-16"}, {Encoding::utf16be, "UTF-16"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.declared + std::to_string(static_cast<int>(row.encoding)));
    const std::string declaration = std::string("<?xml version=\"1.0\" encoding=\"") + row.declared + "\"?>";
    ScriptServer server;
    const std::string caps =
        declaration +
        "<WMT_MS_Capabilities version=\"1.1.1\"><Service><Title>Caf\xC3\xA9 \xC3\x9C"
        "ber</Title></Service>"
        "<Capability><Request><GetTileService><DCPType><HTTP><Get><OnlineResource "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"" +
        server.Base() +
        "/tiles?\"/></Get></HTTP></DCPType></GetTileService></Request><Layer><Title>r\xC3\xB6\x6F t</Title><SRS>EPSG:4326</SRS><Layer><Name>a</Name>"
        "<Title>\xC3\x85</Title></Layer></Layer></Capability></WMT_MS_Capabilities>";
    const std::string tiles = declaration +
                              "<WMS_Tile_Service version=\"0.1\"><Service><Title>T\xC3\xA9</Title></Service>"
                              "<TiledPatterns><TiledGroup><Name>g\xC3\xBC</Name><TilePattern>request=GetMap&amp;"
                              "width=256&amp;height=256&amp;bbox=0,0,1,1</TilePattern></TiledGroup></TiledPatterns>"
                              "</WMS_Tile_Service>";
    server.Start({{"/caps", Replies(encode(caps, row.encoding), {Deliver::length})},
                  {"/tiles", Replies(encode(tiles, row.encoding), {Deliver::length})}});
    std::unique_ptr<hv2_wms_cache, decltype(&hv2_destroy_wms_cache)> owned(hv2_create_wms_cache(),
                                                                           &hv2_destroy_wms_cache);
    hv2_wms_cache *cache = owned.get();
    const Outcome first = load_catalog(cache, caps_url(server));
    ASSERT_NE(first.dump, "null") << first.reason;
    EXPECT_NE(first.dump.find("Caf\xC3\xA9 \xC3\x9C"
                              "ber|"),
              std::string::npos)
        << first.dump;
    EXPECT_NE(first.dump.find("G(g\xC3\xBC|"), std::string::npos) << "the tile service's groups: " << first.dump;
    const Outcome second = load_catalog(cache, caps_url(server));
    EXPECT_EQ(second.text(), first.text());
    EXPECT_EQ(server.Requests("/caps"), 1);
    EXPECT_EQ(server.Requests("/tiles"), 1);
  }
}

// A document of `layers` empty layers followed by `bulk` bytes of comments.
std::string dense_then_bulk(size_t layers, size_t bulk) {
  std::string out = "<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Title>root</Title>";
  out.reserve(layers * 8 + bulk + 256);
  for (size_t i = 0; i < layers; i++) out += "<Layer/>";
  const std::string comment = "<!--" + std::string(1000, 'x') + "-->";
  for (size_t at = 0; at < bulk; at += comment.size()) out += comment;
  return out + "</Layer></Capability></WMS_Capabilities>";
}

// The same bytes read whole, streamed with a Content-Length, streamed in chunks, and loaded
// again from the session's cache (or fetched again when no catalogue was kept): one catalogue or
// one reason for all. The budget of a document is judged at each point against the bytes read
// up to it, whichever way the bytes come.
TEST(WmsStream, OneTextGivesOneOutcomeWhateverTheDelivery) {
  const std::string entity =
      "<?xml version=\"1.0\"?><!DOCTYPE WMS_Capabilities [<!ENTITY co \"Acme\">]>"
      "<WMS_Capabilities version=\"1.3.0\"><Service><Title>&co; Maps</Title></Service><Capability><Layer>"
      "<Title>x &co;&co; z</Title><Layer><Name>a</Name><Title>&co;</Title></Layer></Layer></Capability>"
      "</WMS_Capabilities>";
  struct Row {
    const char *name;
    std::string document;
    bool refused;  // by the memory budget
  } rows[] = {
      {"dense layers then bulk", dense_then_bulk(100000, size_t{30} << 20), true},
      {"fewer layers then bulk", dense_then_bulk(10000, size_t{30} << 20), false},
      {"an internal entity", entity, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string reason;
    hv2_wms_catalog *c = hv2wms::read_capabilities(row.document.data(), row.document.size(), &reason);
    const Outcome whole{CatalogText(c), reason};
    hv2_destroy_wms_catalog(c);
    if (row.refused)
      EXPECT_NE(whole.reason.find("its catalogue would need more than 8 times"), std::string::npos) << whole.reason;
    else
      EXPECT_NE(whole.dump, "null") << whole.reason;
    for (const Deliver how : {Deliver::length, Deliver::chunked}) {
      SCOPED_TRACE(how == Deliver::length ? "with a length" : "in chunks");
      ScriptServer server;
      server.Start({{"/caps", Replies(row.document, {how})}});
      hv2_wms_cache *cache = hv2_create_wms_cache();
      hv2_set_wms_cache_max_size(cache, 64 << 20);
      EXPECT_EQ(load_catalog(cache, caps_url(server)).text(), whole.text());
      EXPECT_EQ(load_catalog(cache, caps_url(server)).text(), whole.text()) << "from the cache";
      EXPECT_EQ(server.Requests("/caps"), row.refused ? 2 : 1) << "a refused document is never kept";
      hv2_destroy_wms_cache(cache);
    }
    // The stored text as the cache holds it, whatever put it there.
    hv2_wms_cache *cache = hv2_create_wms_cache();
    hv2_set_wms_cache_max_size(cache, 64 << 20);
    hv2_add_wms_cached_response(cache, kCapsUrl, reinterpret_cast<const unsigned char *>(row.document.data()),
                                static_cast<int>(row.document.size()));
    EXPECT_EQ(load_catalog(cache, kCapsUrl).text(), whole.text()) << "a stored text";
    hv2_destroy_wms_cache(cache);
  }
  // Entity text is kept as libxml2 gives it (the tree's text with entities substituted).
  hv2_wms_catalog *c = hv2wms::read_capabilities(entity.data(), entity.size(), nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(hv2_get_wms_title(c), "Acme Maps");
  EXPECT_STREQ(hv2_get_wms_layer_title(hv2_get_wms_layer(c, 0)), "x AcmeAcme z");
  EXPECT_STREQ(hv2_get_wms_layer_title(hv2_get_wms_layer_child(hv2_get_wms_layer(c, 0), 0)), "Acme");
  hv2_destroy_wms_catalog(c);
  // Two gzip members: whatever the transfer makes of them (its reason is the transfer's own and
  // may differ between the deliveries), a catalogue for both or for neither, the same one, and the
  // same outcome again on the load that follows.
  const std::string plain = dense_then_bulk(10, 4096);
  const std::string members = Gzip(plain.substr(0, plain.size() / 2)) + Gzip(plain.substr(plain.size() / 2));
  std::vector<std::string> dumps;
  for (const Deliver how : {Deliver::length, Deliver::chunked}) {
    ScriptServer server;
    server.Start({{"/caps", Replies(members, {how})}}, "gzip");
    hv2_wms_cache *cache = hv2_create_wms_cache();
    const Outcome once = load_catalog(cache, caps_url(server));
    EXPECT_EQ(load_catalog(cache, caps_url(server)).text(), once.text());
    dumps.push_back(once.dump);
    std::printf("two gzip members, %s: %s\n", how == Deliver::length ? "with a length" : "in chunks",
                once.text().substr(0, 160).c_str());
    hv2_destroy_wms_cache(cache);
  }
  EXPECT_EQ(dumps[0], dumps[1]);
}

// The tile service is asked up to five times, stopping at the first success: the catalogue or
// no catalogue as the attempts go, and the number of GetTileService requests that made it.
TEST(WmsStream, TheTileServiceIsAskedUpToFiveTimes) {
  const std::string tiles = tile_service(2, 1);
  using D = Deliver;
  struct Row {
    const char *name;
    std::vector<Deliver> script;
    bool loaded;
    int requests;
  } rows[] = {
      {"503 once", {D::busy, D::length}, true, 2},
      {"503 four times", {D::busy, D::busy, D::busy, D::busy, D::length}, true, 5},
      {"503 five times", {D::busy, D::busy, D::busy, D::busy, D::busy, D::length}, false, 5},
      {"a reset once, then 200", {D::reset, D::length}, true, 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScriptServer server;
    const std::string caps =
        "<WMT_MS_Capabilities version=\"1.1.1\"><Capability><Request><GetTileService><DCPType><HTTP><Get>"
        "<OnlineResource xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"" +
        server.Base() +
        "/tiles?\"/></Get></HTTP></DCPType></GetTileService></Request><Layer><Title>root</Title><Layer><Name>a"
        "</Name></Layer></Layer></Capability></WMT_MS_Capabilities>";
    server.Start({{"/caps", Replies(caps, {D::length})}, {"/tiles", Replies(tiles, row.script)}});
    hv2_wms_cache *cache = hv2_create_wms_cache();
    const Outcome out = load_catalog(cache, caps_url(server));
    EXPECT_EQ(out.dump != "null", row.loaded) << out.reason;
    EXPECT_EQ(server.Requests("/tiles"), row.requests);
    if (row.loaded) {
      EXPECT_NE(out.dump.find("G(g1|"), std::string::npos) << out.dump;
    } else {
      EXPECT_EQ(out.reason.rfind("the GetTileService document could not be loaded: Invalid HTTP status code: 503", 0),
                0u)
          << out.reason;
      // Nothing was kept: the next load asks for the capabilities again (and then gets the
      // tile service at its sixth request).
      EXPECT_NE(load_catalog(cache, caps_url(server)).dump, "null");
      EXPECT_EQ(server.Requests("/caps"), 2);
    }
    hv2_destroy_wms_cache(cache);
  }
}

}  // namespace
