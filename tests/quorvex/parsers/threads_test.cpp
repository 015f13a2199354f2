// Two threads parsing interleaved corpora give the same results as one thread after the other.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "describe.h"
#include "quorvex/parsers/parsers.h"

namespace {

// Each text is parsed, described as a string and freed by parse, which picks the parser from the
// number stored with the text. A corpus depends only on its seed, so the same work can be repeated
// exactly. The test first collects serial results for two corpora, then parses both again in two
// threads and compares. State shared between the parsers' calls could show up as a difference.
struct Text {
  int parser;  // 0 WKT, 1 EWKT, 2 GeoJSON, 3 KML, 4 GML
  std::string text;
};

std::string parse(const Text &t) {
  veskGeomColl *g = nullptr;
  switch (t.parser) {
    case 0: g = veskParseWkt(t.text.c_str(), -1); break;
    case 1: g = veskParseEWKT(t.text.c_str()); break;
    case 2: g = veskParseGeoJSON(t.text.c_str()); break;
    case 3: g = veskParseKml(t.text.c_str()); break;
    default: g = veskParseGml(t.text.c_str(), nullptr); break;
  }
  // For refused text g is null and the description is "NULL". d holds its own characters, so g can
  // be freed before d is returned.
  std::string d = parsers_test::describe(g);
  veskFreeGeomColl(g);
  return d;
}

std::vector<Text> corpus(int seed) {
  std::vector<Text> out;
  for (int i = 0; i < 400; i++) {
    // With seed 1, i = 5 gives a = 36 and b = 66 % 50 = 16, so the default case makes "POINT(36
    // 16) junk".
    std::string a = std::to_string((i * 7 + seed) % 100), b = std::to_string((i * 13 + seed) % 50);
    switch (i % 6) {
      case 0: out.push_back({0, "LINESTRING Z(" + a + " " + b + " 1, " + b + " " + a + " 2)"}); break;
      case 1: out.push_back({1, "SRID=" + a + ";MULTIPOINT((" + a + " " + b + "),(" + b + " " + a + "))"}); break;
      case 2:
        out.push_back(
            {2, "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[" + a + ",0],[" + a + "," + b + "],[0,0]]]}"});
        break;
      case 3: out.push_back({3, "<Point><coordinates>" + a + "," + b + "</coordinates></Point>"}); break;
      case 4:
        out.push_back({4, "<gml:LineString srsName=\"EPSG:" + a + "\"><gml:posList>" + a + " " + b + " " + b + " " + a +
                              "</gml:posList></gml:LineString>"});
        break;
      default: out.push_back({0, "POINT(" + a + " " + b + ") junk"}); break;
    }
  }
  return out;
}

TEST(ParserThreads, ConcurrentParsesMatchSerialOnes) {
  std::vector<Text> first = corpus(1), second = corpus(2);
  std::vector<std::string> serial_first, serial_second;
  for (const Text &t : first) serial_first.push_back(parse(t));
  for (const Text &t : second) serial_second.push_back(parse(t));

  // Sized before the threads start, so each thread writes only to existing elements of its own
  // vector and nothing is reallocated.
  std::vector<std::string> got_first(first.size()), got_second(second.size());
  std::thread a([&] {
    for (size_t i = 0; i < first.size(); i++) got_first[i] = parse(first[i]);
  });
  std::thread b([&] {
    for (size_t i = 0; i < second.size(); i++) got_second[i] = parse(second[i]);
  });
  a.join();
  b.join();
  EXPECT_EQ(got_first, serial_first);
  EXPECT_EQ(got_second, serial_second);
  // A fixed answer guards against both runs being wrong in the same way: seed 1 and i = 0 give a =
  // b = 1.
  EXPECT_EQ(serial_first[0], "T2 D1 S0 L(1 1 1,1 1 2)");
  EXPECT_EQ(serial_first[5], "NULL");
}

}  // namespace
