// Failure paths of the parser engine: failed parses with many live objects, parser stack
// overflow at its limit, and scanner allocation failures that must not end the process.
// Leaks and double frees show as AddressSanitizer/LeakSanitizer reports.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>

#include "describe.h"
#include "quorvex/parsers/parsers.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARSERS_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PARSERS_TEST_ASAN 1
#endif

#ifdef PARSERS_TEST_ASAN
// Let huge allocations fail instead of aborting, so the scanner's out-of-memory path runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=512"; }
#endif

using parsers_test::describe;

namespace {

// The description of a result, which is freed.
std::string take(veskGeomColl *g) {
  std::string d = describe(g);
  veskFreeGeomColl(g);
  return d;
}

const char kOverflow[] = "Giving up.  Parser stack overflow\n";

size_t count_of(const std::string &haystack, const std::string &needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) n++;
  return n;
}

std::string line_of(size_t vertices, const char *head, const char *tail) {
  std::string text = head;
  text.reserve(vertices * 8 + 32);
  for (size_t i = 0; i < vertices; i++) {
    if (i) text += ',';
    text += std::to_string(i % 1000);
    text += ' ';
    text += std::to_string(i % 7);
  }
  text += tail;
  return text;
}

// Parses under captured standard error; returns the description and what was written.
template <typename Parse>
std::pair<std::string, std::string> run_captured(Parse parse) {
  testing::internal::CaptureStderr();
  veskGeomColl *g = parse();
  std::string err = testing::internal::GetCapturedStderr();
  std::string d = describe(g);
  veskFreeGeomColl(g);
  return {d, err};
}

TEST(ParserEngine, FailedParsesFreeEveryLiveObjectOnce) {
  // Thousands of objects alive when the parse fails: points of an unfinished line, member
  // collections of an unfinished collection, tags before a stray byte, and a complete
  // geometry followed by junk.
  std::string unfinished_line = line_of(3000, "LINESTRING(", "");
  std::string collection = "GEOMETRYCOLLECTION(";
  for (int i = 0; i < 2500; i++) collection += "POINT(1 2),LINESTRING(0 0,1 1),";
  collection += "POINT(1";
  std::string polygons = "MULTIPOLYGON(";
  for (int i = 0; i < 1500; i++) polygons += "((0 0,1 0,1 1,0 0),(0 0,1 0,1 1,0 0)),";
  polygons += "((0 0))";
  std::string done_then_junk = line_of(3000, "LINESTRING(", ") LINESTRING(0 0,1 1");
  for (const std::string *t : {&unfinished_line, &collection, &polygons, &done_then_junk})
    EXPECT_EQ(take(veskParseWkt(t->c_str(), -1)), "NULL");

  std::string geojson = "{\"type\":\"MultiPoint\",\"coordinates\":[";
  for (int i = 0; i < 3000; i++) geojson += "[1,2],";
  EXPECT_EQ(take(veskParseGeoJSON(geojson.c_str())), "NULL");

  std::string tags;
  for (int i = 0; i < 3000; i++) tags += "<gml:pos a=\"1\" b=\"2\">1 2 3</gml:pos>";
  EXPECT_EQ(take(veskParseGml((tags + "\r").c_str(), nullptr)), "NULL");
  EXPECT_EQ(take(veskParseKml((tags + "1 2").c_str())), "NULL");
  // A complete geometry whose later tags fail the tag reader.
  EXPECT_EQ(take(veskParseGml(("<gml:Point><gml:pos>1 2</gml:pos></gml:Point>" + tags + "<").c_str(), nullptr)),
            "NULL");
}

TEST(ParserEngine, StackOverflowAtTheLimit) {
  // A list of vertices is read at constant stack depth: a line of 1,200,000 vertices parses.
  auto long_line = run_captured([] { return veskParseEWKT(line_of(1200000, "LINESTRING(", ")").c_str()); });
  EXPECT_EQ(long_line.first.substr(0, 8), "T2 D0 S-");
  EXPECT_EQ(long_line.second, "");
  // A list of lines holds two stack entries per line: 300,000 fit the 1,000,000 entries,
  // 600,000 do not.
  auto lines = [](int n) {
    std::string t = "MULTILINESTRING(";
    for (int i = 0; i < n; i++) t += i ? ",(0 0,1 1)" : "(0 0,1 1)";
    return t + ")";
  };
  auto fits = run_captured([&] { return veskParseEWKT(lines(300000).c_str()); });
  EXPECT_EQ(fits.first.substr(0, 8), "T5 D0 S-");
  EXPECT_EQ(fits.second, "");
  auto over = run_captured([&] { return veskParseEWKT(lines(600000).c_str()); });
  EXPECT_EQ(over.first, "NULL");
  EXPECT_EQ(count_of(over.second, kOverflow), 1u);

  // Collections nested 500,000 deep take two entries per level as well.
  std::string nested;
  for (int i = 0; i < 500000; i++) nested += "GEOMETRYCOLLECTION(";
  nested += "POINT(1 2)" + std::string(500000, ')');
  auto wkt = run_captured([&] { return veskParseWkt(nested.c_str(), -1); });
  EXPECT_EQ(wkt.first, "NULL");
  EXPECT_EQ(count_of(wkt.second, kOverflow), 1u);

  auto json = [](size_t lines, size_t vertices) {
    std::string t = "{\"type\":\"MultiLineString\",\"coordinates\":[";
    for (size_t i = 0; i < lines; i++) {
      t += i ? ",[" : "[";
      for (size_t v = 0; v < vertices; v++) t += v ? ",[1,2]" : "[1,2]";
      t += "]";
    }
    return t + "]}";
  };
  auto json_long = run_captured([&] { return veskParseGeoJSON(json(1, 1200000).c_str()); });
  EXPECT_EQ(json_long.first.substr(0, 8), "T5 D0 S0");
  auto json_fits = run_captured([&] { return veskParseGeoJSON(json(300000, 2).c_str()); });
  EXPECT_EQ(json_fits.first.substr(0, 8), "T5 D0 S0");
  auto json_over = run_captured([&] { return veskParseGeoJSON(json(600000, 2).c_str()); });
  EXPECT_EQ(json_over.first, "NULL");
  EXPECT_EQ(count_of(json_over.second, kOverflow), 1u);

  // More than a million tags; the text after the overflow is still read and changes nothing.
  std::string tags = "<gml:Point><gml:pos>1 2</gml:pos></gml:Point>";
  for (int i = 0; i < 1000000; i++) tags += "<a>";
  auto gml = run_captured([&] { return veskParseGml(tags.c_str(), nullptr); });
  EXPECT_EQ(gml.first, "NULL");
  EXPECT_EQ(count_of(gml.second, kOverflow), 1u);
}

// Only AddressSanitizer's allocator makes the scanner's copy of the text fail: other builds
// have no such case.
#ifdef PARSERS_TEST_ASAN
TEST(ParserEngine, ScannerOutOfMemoryFailsTheParseOnly) {
  // A text larger than any allocation may be: the scanner cannot copy it, says so with its
  // own prefix, and the parse gives NULL while the process goes on.
  const size_t size = size_t(600) << 20;
  void *block = mmap(nullptr, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  char *text = static_cast<char *>(block);
  std::memset(text, ' ', size);
  text[size] = '\0';
  struct {
    const char *prefix;
    std::function<veskGeomColl *()> parse;
  } cases[] = {
      {"Wkt", [&] { return veskParseWkt(text, -1); }},      {"Ewkt", [&] { return veskParseEWKT(text); }},
      {"GeoJson", [&] { return veskParseGeoJSON(text); }},  {"Kml", [&] { return veskParseKml(text); }},
      {"Gml", [&] { return veskParseGml(text, nullptr); }},
  };
  for (auto &c : cases) {
    auto r = run_captured(c.parse);
    EXPECT_EQ(r.first, "NULL") << c.prefix;
    EXPECT_EQ(count_of(r.second, std::string("out of dynamic memory in ") + c.prefix + "_scan_bytes()\n"), 1u)
        << c.prefix << ": " << r.second;
  }
  munmap(block, size + 1);
  // Parsing goes on normally afterwards.
  EXPECT_EQ(take(veskParseWkt("POINT(1 2)", -1)), "T1 D0 S0 P(1 2)");
}
#endif

}  // namespace
