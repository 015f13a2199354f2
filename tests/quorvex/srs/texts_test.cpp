// Exact texts and stated counts of the catalogue's rows, dataset by dataset. Expectations
// are the published rows and figures of each dataset, not our own output.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/quorvex/srs/catalogue_support.h"

namespace {

// Compares catalogue rows with expected texts and tallies. all() builds the whole catalogue once,
// and row, range and count query that copy, while checkQuoted fetches the rows of a quoted table
// one by one through the SRID filter. The tally tests count rows whose PROJ.4 or WKT text holds a
// token, so a changed row shows up as a count that no longer fits. The closing test checks forms
// shared by the EPSG rows, such as a projected system embedding the WKT of its base system.
struct QuotedRow {
  int srid;
  const char *name;
  const char *proj4;
  const char *wkt;
};

#include "tests/quorvex/srs/quoted_rows.inc"
#include "quorvex/srs/srs_internal.h"

// Built on first use and kept until the program ends, so the references from row() and the
// pointers held by the last test stay valid.
const std::vector<Def> &all() {
  static const std::vector<Def> list = catalogue(SRS_FILTER_ANY);
  return list;
}

// A missing SRID records a failure and gives an empty Def, so the caller's remaining checks still
// run. The fallback is static because a reference to it is returned.
const Def &row(int srid) {
  for (const Def &d : all())
    if (d.srid == srid) return d;
  static const Def none{};
  ADD_FAILURE() << "no row " << srid;
  return none;
}

// Both ends are included and the rows keep the catalogue's order. The authority test leaves out
// private and extra rows whose SRID falls between the ends.
std::vector<Def> range(int from, int to) {
  std::vector<Def> out;
  for (const Def &d : all())
    if (d.srid >= from && d.srid <= to && d.auth == "epsg") out.push_back(d);
  return out;
}

size_t count(const std::vector<Def> &rows, const std::function<bool(const Def &)> &pred) {
  return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), pred));
}

// A plain substring search: a token must carry its own closing space, quote or bracket where a
// longer value could start the same way.
bool has(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }
bool endsWith(const std::string &s, const std::string &tail) {
  // The length test must come first. For a tail longer than s the unsigned difference would wrap
  // to a huge position, and compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Taking the array by reference lets the compiler deduce N, so a row added to a quoted table is
// checked without a count to update.
template <size_t N>
void checkQuoted(const QuotedRow (&rows)[N]) {
  for (const QuotedRow &q : rows) {
    // Asked for alone, the row comes out whole from one filter pass.
    std::vector<Def> one = catalogue(q.srid);
    ASSERT_EQ(one.size(), 1u) << q.srid;
    const Def &d = one[0];
    EXPECT_EQ(d.auth, "epsg");
    EXPECT_EQ(d.code, q.srid);
    // An empty field in a quoted row means that the text is not compared. The test reads the first
    // character, so the pointers must not be null.
    if (*q.name) {
      EXPECT_EQ(d.name, q.name) << q.srid;
    }
    if (*q.proj4) {
      EXPECT_EQ(d.proj4, q.proj4) << q.srid;
    }
    if (*q.wkt) {
      EXPECT_EQ(d.wkt, q.wkt) << q.srid;
    }
  }
}

// ---- SRIDs 2000-2627 ----

TEST(Dataset2000, QuotedRows) { checkQuoted(k_dataset_2000); }

TEST(Dataset2000, StatedCounts) {
  std::vector<Def> r = range(2000, 2627);
  // The range spans 628 numbers, so 22 of them have no row; the next line asks for seven of those.
  ASSERT_EQ(r.size(), 606u);
  for (int missing : {2181, 2187, 2218, 2221, 2293, 2296, 2307}) EXPECT_TRUE(catalogue(missing).empty());
  auto proj = [&](const char *t) { return count(r, [&](const Def &d) { return has(d.proj4, t); }); };
  auto wkt = [&](const char *t) { return count(r, [&](const Def &d) { return has(d.wkt, t); }); };
  // The projection counts add up to the dataset: 466 tmerc, 61 utm, 63 lcc, 9 sterea and 3 cass
  // make 602, and the four single projections in the table below complete 606.
  EXPECT_EQ(proj("+proj=tmerc"), 466u);
  EXPECT_EQ(proj("+proj=utm"), 61u);
  EXPECT_EQ(proj("+south"), 9u);
  EXPECT_EQ(proj("+axis=wsu"), 10u);
  EXPECT_EQ(proj("+proj=lcc"), 63u);
  EXPECT_EQ(proj("+proj=sterea"), 9u);
  EXPECT_EQ(proj("+proj=cass"), 3u);
  // The earth model is counted in three forms, 446 with an ellipsoid name, 82 with explicit axes
  // and 78 with a datum name, 606 together.
  EXPECT_EQ(proj("+ellps="), 446u);
  EXPECT_EQ(proj("+a="), 82u);
  EXPECT_EQ(proj("+datum="), 78u);
  EXPECT_EQ(proj("+towgs84="), 408u);
  // The closing space keeps "+units=m " from matching a longer unit name. With 56, 15 and 5 for
  // the other units the sum is again 606.
  EXPECT_EQ(proj("+units=m "), 530u);
  EXPECT_EQ(proj("+units=us-ft"), 56u);
  EXPECT_EQ(proj("+units=ft"), 15u);
  EXPECT_EQ(proj("+to_meter="), 5u);
  // The tokens split the totals above. The nine ellipsoids sum to 446, the six datum names to 78
  // and the three "+to_meter=" values to 5, so a row that moves from one value to another upsets
  // two entries.
  struct Tally {
    const char *token;
    size_t rows;
  } tallies[] = {
      {"+ellps=krass ", 225},
      {"+ellps=GRS80 ", 89},
      {"+ellps=intl ", 61},
      {"+ellps=clrk66 ", 31},
      {"+ellps=clrk80 ", 18},
      {"+ellps=WGS84 ", 12},
      {"+ellps=bessel ", 8},
      {"+ellps=WGS72 ", 1},
      {"+ellps=helmert ", 1},
      {"+datum=NAD83 ", 69},
      {"+datum=NAD27 ", 3},
      {"+datum=WGS84 ", 3},
      {"+datum=carthage ", 1},
      {"+datum=GGRS87 ", 1},
      {"+datum=hermannskogel ", 1},
      {"+a=6378140 +b=6356755.288157528 ", 64},
      {"+a=6370997 +b=6370997 ", 1},
      {"+towgs84=0,0,0,0,0,0,0 ", 100},
      {"+pm=madrid", 1},
      {"+pm=ferro", 1},
      {"+to_meter=0.3047997101815088 ", 3},
      {"+to_meter=0.201166195164 ", 1},
      {"+to_meter=0.3047972654 ", 1},
      {"+proj=somerc", 1},
      {"+proj=omerc", 1},
      {"+proj=krovak", 1},
      {"+proj=laea", 1},
      {"+k_0=", 11},  // the ten single-parallel conics and the Swiss oblique Mercator
  };
  for (const Tally &t : tallies) EXPECT_EQ(proj(t.token), t.rows) << t.token;
  // The nine projections sum to 606, as do the three prime meridians and the six length units. The
  // 517 Transverse_Mercator rows and the 10 south-orientated ones are the 466 tmerc and 61 utm
  // rows counted above. The quote after a projection name keeps Transverse_Mercator from matching
  // its longer sibling.
  struct WktTally {
    const char *node;
    size_t rows;
  } wktTallies[] = {
      {"PROJECTION[\"Transverse_Mercator\"]", 456 + 52 + 9},
      {"PROJECTION[\"Transverse_Mercator_South_Orientated\"]", 10},
      {"PROJECTION[\"Lambert_Conformal_Conic_2SP\"]", 53},
      {"PROJECTION[\"Lambert_Conformal_Conic_1SP\"]", 10},
      {"PROJECTION[\"Oblique_Stereographic\"]", 9},
      {"PROJECTION[\"Cassini_Soldner\"]", 3},
      {"PROJECTION[\"Hotine_Oblique_Mercator_Azimuth_Center\"]", 2},
      {"PROJECTION[\"Krovak\"]", 1},
      {"PROJECTION[\"Lambert_Azimuthal_Equal_Area\"]", 1},
      {"PRIMEM[\"Greenwich\",0,", 604},
      {"PRIMEM[\"Madrid\",-3.687938888888889,", 1},
      {"PRIMEM[\"Ferro\",-17.66666666666667,", 1},
      {"UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]", 606},
      {"UNIT[\"metre\",1,", 530},
      {"UNIT[\"US survey foot\",0.3048006096012192,", 56},
      {"UNIT[\"foot\",0.3048,", 15},
      {"UNIT[\"Gold Coast foot\",0.3047997101815088,", 3},
      {"UNIT[\"Clarke's link\",0.201166195164,", 1},
      {"UNIT[\"Clarke's foot\",0.3047972654,", 1},
      {"AXIS[\"Y\",EAST],AXIS[\"X\",NORTH]", 1},
      {"AXIS[\"X\",SOUTH],AXIS[\"Y\",WEST]", 1},
  };
  for (const WktTally &t : wktTallies) EXPECT_EQ(wkt(t.node), t.rows) << t.node;
  // Every "+towgs84=" repeats the WKT's TOWGS84 values character for character.
  for (const Def &d : r) {
    size_t p = d.proj4.find("+towgs84=");
    // Rows without a shift in the PROJ.4 text are passed over here; the WKT may still hold one.
    if (p == std::string::npos) continue;
    // "+towgs84=" is 9 characters long, and the values run to the next space. With p at 10,
    // "+towgs84=1,2,3 " has its values from 19 and its space at 24, so 24 - 10 - 9 gives 5
    // characters. A space does follow, since the texts end in " +no_defs".
    std::string values = d.proj4.substr(p + 9, d.proj4.find(' ', p) - p - 9);
    EXPECT_TRUE(has(d.wkt, ("TOWGS84[" + values + "]").c_str())) << d.srid;
  }
  // Negative zeros in the shift values are part of the expected text; a writer that normalised -0
  // to 0 would change this count.
  EXPECT_EQ(count(r, [](const Def &d) { return has(d.proj4, "-0,") && has(d.proj4, "+towgs84"); }), 163u);
  // That is 72 more than the 408 rows with "+towgs84=", so 72 rows state the shift in the WKT
  // alone.
  EXPECT_EQ(wkt("TOWGS84["), 480u);
  // The four orders below, with 104, 104, 11 and 10 rows, and the two single ones in the table
  // above make up the 231.
  EXPECT_EQ(wkt("AXIS["), 231u);
  EXPECT_EQ(wkt("AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]"), 104u);
  EXPECT_EQ(wkt("AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]"), 104u);
  EXPECT_EQ(wkt("AXIS[\"E(X)\",EAST],AXIS[\"N(Y)\",NORTH]"), 11u);
  EXPECT_EQ(wkt("AXIS[\"Y\",WEST],AXIS[\"X\",SOUTH]"), 10u);
  EXPECT_EQ(wkt("EXTENSION"), 0u);
  EXPECT_EQ(count(r, [](const Def &d) { return endsWith(d.name, " (deprecated)"); }), 47u);
  // These long decimals are expected digit for digit. Printing the numbers with fewer digits would
  // give shorter texts and fail here.
  EXPECT_EQ(count(r, [](const Def &d) { return has(d.proj4, "+k=0.9995000000000001"); }), 8u);
  EXPECT_EQ(count(r, [](const Def &d) { return has(d.proj4, "+x_0=300000.0000000001"); }), 3u);
  EXPECT_EQ(count(r, [](const Def &d) { return has(d.wkt, "984250.0000000002"); }), 3u);
  // The minima start above any expected length and the maxima at 0, so the first row sets them
  // both.
  size_t minName = 999, maxName = 0, minP = 999, maxP = 0, minW = 9999, maxW = 0;
  for (const Def &d : r) {
    minName = std::min(minName, d.name.size()), maxName = std::max(maxName, d.name.size());
    minP = std::min(minP, d.proj4.size()), maxP = std::max(maxP, d.proj4.size());
    minW = std::min(minW, d.wkt.size()), maxW = std::max(maxW, d.wkt.size());
    // rfind with position 0 can match at the start alone, which makes it a prefix test that does
    // not scan the rest of the text.
    EXPECT_EQ(d.wkt.rfind("PROJCS[\"" + d.name + "\",", 0), 0u) << d.srid;
    // The two brackets close the AUTHORITY node and then the PROJCS node, so the code found is the
    // row's own and not that of a nested unit or datum.
    EXPECT_TRUE(endsWith(d.wkt, "AUTHORITY[\"EPSG\",\"" + std::to_string(d.srid) + "\"]]"));
    EXPECT_TRUE(endsWith(d.proj4, " +no_defs")) << d.srid;
  }
  EXPECT_EQ(minName, 11u);
  EXPECT_EQ(maxName, 69u);
  EXPECT_EQ(minP, 48u);
  EXPECT_EQ(maxP, 230u);
  EXPECT_EQ(minW, 557u);
  EXPECT_EQ(maxW, 813u);
  // One row reaches both maxima, the longest PROJ.4 text and the longest WKT.
  EXPECT_EQ(row(2057).proj4.size(), 230u);
  EXPECT_EQ(row(2057).wkt.size(), 813u);
}

// ---- SRIDs 2628-2728 and 2729-2829 ----

TEST(Dataset2628, QuotedRows) {
  checkQuoted(k_dataset_2628);
  checkQuoted(k_dataset_2729);
}

TEST(Dataset2628, RunsAndCounts) {
  std::vector<Def> a = range(2628, 2728);
  ASSERT_EQ(a.size(), 101u);
  EXPECT_EQ(count(a, [](const Def &d) { return has(d.proj4, "+proj=tmerc") && has(d.proj4, "+ellps=krass"); }), 101u);
  // Two sets of shift values cover the block: 13 rows with this one and 88 with the next make the
  // 101.
  EXPECT_EQ(count(a, [](const Def &d) { return has(d.proj4, "23.92,-141.27,-80.9,-0,0.35,0.82,-0.12"); }), 13u);
  EXPECT_EQ(count(a, [](const Def &d) { return has(d.proj4, "24.47,-130.89,-81.56,-0,-0,0.13,-0.22"); }), 88u);
  EXPECT_EQ(count(a, [](const Def &d) { return has(d.wkt, "AXIS"); }), 0u);
  EXPECT_TRUE(has(row(2694).wkt, "PARAMETER[\"false_easting\",60000000]"));
  EXPECT_TRUE(endsWith(row(2641).proj4, ",0.13,-0.22 +units=m +no_defs"));

  std::vector<Def> b = range(2729, 2829);
  ASSERT_EQ(b.size(), 101u);
  // 67 tmerc, 32 lcc and 2 utm rows make the 101.
  EXPECT_EQ(count(b, [](const Def &d) { return has(d.proj4, "+proj=tmerc"); }), 67u);
  EXPECT_EQ(count(b, [](const Def &d) { return has(d.proj4, "+proj=lcc"); }), 32u);
  EXPECT_EQ(count(b, [](const Def &d) { return has(d.proj4, "+proj=utm"); }), 2u);
  EXPECT_EQ(count(b, [](const Def &d) { return has(d.wkt, "AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]"); }), 71u);
  EXPECT_EQ(count(b, [](const Def &d) { return has(d.wkt, "AXIS[\"Easting\",EAST]"); }), 2u);
  EXPECT_EQ(count(b, [](const Def &d) { return endsWith(d.name, "(deprecated)"); }), 0u);
  EXPECT_EQ(row(2772).proj4.size(), 186u);
  EXPECT_EQ(row(2772).wkt.size(), 761u);
  EXPECT_EQ(row(2736).proj4.size(), 113u);
  EXPECT_EQ(row(2729).wkt.size(), 629u);
  EXPECT_EQ(row(2755).wkt.size(), 630u);
  // The two texts of a row may write one parameter differently: 0.9999749999999999 in PROJ.4 is
  // 0.999975 in the WKT. Both are compared as text, so neither may be derived by reprinting the
  // other. Row 2810 shows the same for its central meridian.
  EXPECT_TRUE(has(row(2790).proj4, "+k=0.9999749999999999"));
  EXPECT_TRUE(has(row(2790).wkt, "PARAMETER[\"scale_factor\",0.999975]"));
  EXPECT_TRUE(has(row(2810).proj4, "+lon_0=-93.09999999999999"));
  EXPECT_TRUE(has(row(2810).wkt, "PARAMETER[\"central_meridian\",-93.1]"));
  EXPECT_TRUE(has(row(2787).wkt, "PARAMETER[\"scale_factor\",0.999947368]"));
  EXPECT_EQ(row(2764).proj4.size(), 168u);
}

// ---- SRIDs 31467-32560 ----

TEST(Dataset31467, QuotedRows) {
  checkQuoted(k_dataset_31467);
  // Rows 32201 and 32560 are the first and last of the WGS 72 and WGS 72BE zones quoted here, and
  // they carry different shift values.
  const Def &z1 = row(32201);
  EXPECT_EQ(z1.name, "WGS 72 / UTM zone 1N");
  EXPECT_EQ(z1.proj4, "+proj=utm +zone=1 +ellps=WGS72 +towgs84=0,0,4.5,0,0,0.554,0.2263 +units=m +no_defs");
  EXPECT_EQ(z1.wkt,
            "PROJCS[\"WGS 72 / UTM zone 1N\",GEOGCS[\"WGS 72\",DATUM[\"WGS_1972\",SPHEROID[\"WGS "
            "72\",6378135,298.26,AUTHORITY[\"EPSG\",\"7043\"]],TOWGS84[0,0,4.5,0,0,0.554,0.2263],"
            "AUTHORITY[\"EPSG\",\"6322\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UN"
            "IT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4"
            "322\"]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAM"
            "ETER[\"central_meridian\",-177],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_"
            "easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\""
            ",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"3220"
            "1\"]]");
  EXPECT_EQ(row(32560).name, "WGS 72BE / UTM zone 60S");
  EXPECT_EQ(row(32560).proj4,
            "+proj=utm +zone=60 +south +ellps=WGS72 +towgs84=0,0,1.9,0,0,0.814,-0.38 +units=m +no_defs");
  EXPECT_EQ(row(32112).proj4.size(), 112u);
  // Two SRIDs can share one PROJ.4 text, so that text cannot serve as a key.
  EXPECT_EQ(row(32111).proj4, row(32115).proj4);
  // The missing space before the slash belongs to the name and is compared as it stands.
  EXPECT_EQ(row(31700).name, "Dealul Piscului 1970/ Stereo 70 (deprecated)");
  EXPECT_EQ(row(32161).name, "NAD83 / Puerto Rico & Virgin Is.");
  EXPECT_TRUE(has(row(32011).wkt, "PARAMETER[\"scale_factor\",0.999975]"));
}

TEST(Dataset31467, KeysFormsAndCounts) {
  std::vector<Def> r = range(31467, 32560);
  ASSERT_EQ(r.size(), 438u);
  // Numbers inside the dataset's range that have no row; a filter set to one of them must yield an
  // empty list.
  for (int gap : {32004, 32032, 32200, 32261, 32300}) EXPECT_TRUE(catalogue(gap).empty()) << gap;
  auto proj = [&](const char *t) { return count(r, [&](const Def &d) { return has(d.proj4, t); }); };
  auto wkt = [&](const char *t) { return count(r, [&](const Def &d) { return has(d.wkt, t); }); };
  // 280 utm, 75 tmerc, 81 lcc and 2 sterea rows make the 438.
  EXPECT_EQ(proj("+proj=utm"), 280u);
  EXPECT_EQ(proj("+proj=tmerc"), 75u);
  EXPECT_EQ(proj("+proj=lcc"), 81u);
  // Two fewer than the lcc rows, which leaves two conics given by a single parallel.
  EXPECT_EQ(proj("+lat_2="), 79u);
  EXPECT_EQ(proj("+proj=sterea"), 2u);
  EXPECT_EQ(wkt("UNIT[\"US survey foot\",0.3048006096012192,AUTHORITY[\"EPSG\",\"9003\"]]"), 69u);
  // The three axis orders and the 4 rows without axes partition the dataset: 295 + 129 + 10 + 4 is
  // 438.
  EXPECT_EQ(wkt("AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],"), 295u);
  EXPECT_EQ(wkt("AXIS[\"X\",EAST],AXIS[\"Y\",NORTH],"), 129u);
  EXPECT_EQ(wkt("AXIS[\"E(X)\",EAST],AXIS[\"N(Y)\",NORTH],"), 10u);
  EXPECT_EQ(count(r, [](const Def &d) { return !has(d.wkt, "AXIS"); }), 4u);
  EXPECT_EQ(count(r, [](const Def &d) { return endsWith(d.name, " (deprecated)"); }), 12u);
  std::map<std::string, int> blocks;
  for (const Def &d : r) {
    EXPECT_TRUE(endsWith(d.proj4, " +no_defs"));
    EXPECT_FALSE(has(d.proj4, "  ") || has(d.wkt, "  ")) << d.srid;
    size_t g = d.wkt.find("GEOGCS[\"");
    // Takes the name of the geographic system: it starts 8 characters after g, the length of
    // GEOGCS[" itself, and ends before the next quote. For GEOGCS["NAD27" the quote is at g + 13,
    // so 13 - 8 gives the 5 characters NAD27.
    ++blocks[d.wkt.substr(g + 8, d.wkt.find('"', g + 8) - g - 8)];
  }
  std::map<std::string, int> stated = {{"DHDN", 3},
                                       {"Conakry 1905", 2},
                                       {"Dealul Piscului 1930", 1},
                                       {"Dealul Piscului 1970", 1},
                                       {"NGN", 2},
                                       {"KUDAMS", 2},
                                       {"SIRGAS 2000", 21},
                                       {"SIRGAS 1995", 15},
                                       {"NAD27", 74},
                                       {"NAD83", 77},
                                       {"WGS 72", 120},
                                       {"WGS 72BE", 120}};
  // Comparing whole maps also catches a name that is not in the list. The twelve stated counts sum
  // to 438.
  EXPECT_EQ(blocks, stated);
  auto len = [](const Def &d) { return d.proj4.size(); };
  auto wlen = [](const Def &d) { return d.wkt.size(); };
  EXPECT_EQ(len(row(31965)), 72u);
  EXPECT_EQ(len(row(32039)), 175u);
  EXPECT_EQ(len(row(32099)), 175u);
  EXPECT_EQ(wlen(row(32081)), 622u);
  EXPECT_EQ(wlen(row(32099)), 752u);
  // Each geographic block is the whole WKT of its own geographic row, and the PROJ.4 datum
  // part is that row's PROJ.4 text between "+proj=longlat " and " +no_defs".
  for (int gc : {4170, 4267, 4269, 4314, 4315, 4316, 4317, 4318, 4319, 4322, 4324, 4674}) {
    const Def &g = row(gc);
    EXPECT_EQ(g.wkt.rfind("GEOGCS[", 0), 0u) << gc;
    EXPECT_EQ(g.proj4.rfind("+proj=longlat ", 0), 0u) << gc;
    EXPECT_TRUE(endsWith(g.proj4, " +no_defs")) << gc;
  }
  // Passing the base row's entire WKT as the token checks that it is embedded without a single
  // changed character.
  EXPECT_TRUE(has(row(31467).wkt, row(4314).wkt.c_str()));
  EXPECT_TRUE(has(row(32201).wkt, row(4322).wkt.c_str()));
  EXPECT_TRUE(has(row(32099).wkt, row(4267).wkt.c_str()));
}

// ---- the WGS 84 set ----

const std::string kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY["
    "\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\","
    "\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG"
    "\",\"4326\"]]";

// The tail must start with its own comma and end with the bracket that closes PROJCS, since kWgs84
// is complete in itself.
std::string projected(const std::string &name, const std::string &tail) {
  return "PROJCS[\"" + name + "\"," + kWgs84 + tail;
}

TEST(Wgs84Set, QuotedRows) {
  struct Case {
    int srid;
    std::string name, proj4, wkt;
  } cases[] = {
      {4326, "WGS 84", "+proj=longlat +datum=WGS84 +no_defs", kWgs84},
      {32601, "WGS 84 / UTM zone 1N", "+proj=utm +zone=1 +datum=WGS84 +units=m +no_defs",
       projected("WGS 84 / UTM zone 1N",
                 ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER["
                 "\"central_meridian\",-177],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_"
                 "easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPS"
                 "G\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\","
                 "\"32601\"]]")},
      {32760, "WGS 84 / UTM zone 60S", "+proj=utm +zone=60 +south +datum=WGS84 +units=m +no_defs",
       projected("WGS 84 / UTM zone 60S",
                 ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER["
                 "\"central_meridian\",177],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_"
                 "easting\",500000],PARAMETER[\"false_northing\",10000000],UNIT[\"metre\",1,AUTHORIT"
                 "Y[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\""
                 "EPSG\",\"32760\"]]")},
      {32664, "WGS 84 / BLM 14N (ftUS)",
       "+proj=tmerc +lat_0=0 +lon_0=-99 +k=0.9996 +x_0=500000.001016002 +y_0=0 +datum=WGS84 "
       "+units=us-ft +no_defs",
       projected("WGS 84 / BLM 14N (ftUS)",
                 ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER["
                 "\"central_meridian\",-99],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_eas"
                 "ting\",1640416.67],PARAMETER[\"false_northing\",0],UNIT[\"US survey foot\",0.30480"
                 "06096012192,AUTHORITY[\"EPSG\",\"9003\"]],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH],AUTHO"
                 "RITY[\"EPSG\",\"32664\"]]")},
      {32661, "WGS 84 / UPS North (N,E)",
       "+proj=stere +lat_0=90 +lat_ts=90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 "
       "+datum=WGS84 +units=m +no_defs",
       projected("WGS 84 / UPS North (N,E)",
                 ",PROJECTION[\"Polar_Stereographic\"],PARAMETER[\"latitude_of_origin\",90],PARAMET"
                 "ER[\"central_meridian\",0],PARAMETER[\"scale_factor\",0.994],PARAMETER[\"false_eas"
                 "ting\",2000000],PARAMETER[\"false_northing\",2000000],UNIT[\"metre\",1,AUTHORITY[\""
                 "EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"32661\"]]")},
      {32761, "WGS 84 / UPS South (N,E)",
       "+proj=stere +lat_0=-90 +lat_ts=-90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 "
       "+datum=WGS84 +units=m +no_defs",
       projected("WGS 84 / UPS South (N,E)",
                 ",PROJECTION[\"Polar_Stereographic\"],PARAMETER[\"latitude_of_origin\",-90],PARAME"
                 "TER[\"central_meridian\",0],PARAMETER[\"scale_factor\",0.994],PARAMETER[\"false_ea"
                 "sting\",2000000],PARAMETER[\"false_northing\",2000000],UNIT[\"metre\",1,AUTHORITY["
                 "\"EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"32761\"]]")},
      {32662, "WGS 84 / Plate Carree (deprecated)",
       "+proj=eqc +lat_ts=0 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs",
       projected("WGS 84 / Plate Carree (deprecated)",
                 ",PROJECTION[\"Equirectangular\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"c"
                 "entral_meridian\",0],PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0"
                 "],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH"
                 "],AUTHORITY[\"EPSG\",\"32662\"]]")},
      {32766, "WGS 84 / TM 36 SE",
       "+proj=tmerc +lat_0=0 +lon_0=36 +k=0.9996 +x_0=500000 +y_0=10000000 +datum=WGS84 "
       "+units=m +no_defs",
       projected("WGS 84 / TM 36 SE",
                 ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER["
                 "\"central_meridian\",36],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_eas"
                 "ting\",500000],PARAMETER[\"false_northing\",10000000],UNIT[\"metre\",1,AUTHORITY[\""
                 "EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG"
                 "\",\"32766\"]]")},
  };
  for (const Case &c : cases) {
    // Filtering by SRID also shows that the row is found in whichever of the two WGS 84 fillers
    // holds it.
    std::vector<Def> one = catalogue(c.srid);
    ASSERT_EQ(one.size(), 1u) << c.srid;
    EXPECT_EQ(one[0].auth, "epsg");
    EXPECT_EQ(one[0].name, c.name);
    EXPECT_EQ(one[0].proj4, c.proj4);
    EXPECT_EQ(one[0].wkt, c.wkt);
  }
}

TEST(Wgs84Set, ZonesAndLimits) {
  std::vector<Def> set = build(quorvex::fill_srs_wgs84_4326_32734, SRS_FILTER_ANY);
  std::vector<Def> second = build(quorvex::fill_srs_wgs84_32735_32766, SRS_FILTER_ANY);
  // Joins the 101 and 28 rows of the two fillers, so the length limits below cover the whole set
  // of 129.
  set.insert(set.end(), second.begin(), second.end());
  ASSERT_EQ(set.size(), 129u);
  // UTM zone n has its central meridian at 6n - 183 degrees: zone 30 gives -3, zone 31 gives 3 and
  // zone 60 gives 177. The codes are 32600 plus the zone in the north and 32700 plus the zone in
  // the south, so 32630 and 32730 share -3.
  struct Zone {
    int srid;
    const char *cm;
  } zones[] = {{32630, "-3"}, {32631, "3"}, {32660, "177"}, {32730, "-3"}};
  for (const Zone &z : zones)
    EXPECT_TRUE(has(row(z.srid).wkt, (std::string("\"central_meridian\",") + z.cm + "]").c_str()));
  for (int none : {32663, 32668, 32700, 32762, 32765}) EXPECT_TRUE(catalogue(none).empty());
  size_t maxP = 0, maxW = 0, minW = 9999;
  int maxPSrid = 0;
  for (const Def &d : set) {
    // The comma operator keeps both assignments under the if, so the length and its SRID change
    // together. On a tie the earlier row stays.
    if (d.proj4.size() > maxP) maxP = d.proj4.size(), maxPSrid = d.srid;
    maxW = std::max(maxW, d.wkt.size());
    minW = std::min(minW, d.wkt.size());
  }
  EXPECT_EQ(maxP, 109u);
  // The southern polar row beats its northern twin 32661 by two characters, the minus signs of its
  // two -90 values.
  EXPECT_EQ(maxPSrid, 32761);
  EXPECT_EQ(maxW, 617u);
  EXPECT_EQ(row(32665).wkt.size(), 617u);
  // The shortest WKT is that of 4326 itself, which the projected rows contain whole and extend.
  EXPECT_EQ(minW, 256u);
  EXPECT_EQ(row(4326).wkt.size(), 256u);
}

// ---- the private authority ----

const std::string kDhdn =
    "GEOGCS[\"DHDN\",DATUM[\"Deutsches_Hauptdreiecksnetz\",SPHEROID[\"Bessel 1841\",6377397.155,"
    "299.1528128,AUTHORITY[\"EPSG\",\"7004\"]],AUTHORITY[\"EPSG\",\"6314\"]],PRIMEM[\"Greenwich\",0"
    ",AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.01745329251994328,AUTHORITY[\"EPSG\",\"9122\""
    "]],AUTHORITY[\"EPSG\",\"4314\"]]";
// The quotes are part of the value, so it can be pasted into an AUTHORITY node and a search for it
// matches the complete name.
const std::string kAuth = std::string("\"") + SRS_PRIVATE_AUTHORITY + "\"";

TEST(PrivateAuthority, QuotedRows) {
  struct Case {
    int srid;
    std::string name, proj4, wkt;
  } cases[] = {
      {187901, "DHDN / Soldner 1 Kucklinsberg",
       "+proj=cass +lat_0=54.46022375 +lon_0=21.95509736 +x_0=0 +y_0=0 +ellps=bessel "
       "+datum=potsdam +units=m +no_defs",
       "PROJCS[\"DHDN / Soldner 1 Kucklinsberg\"," + kDhdn +
           ",UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],PROJECTION[\"Cassini_Soldner\"],PARAMET"
           "ER[\"latitude_of_origin\",54.46022375],PARAMETER[\"central_meridian\",21.95509736],PA"
           "RAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],AUTHORITY[" +
           kAuth + ",\"187901\"],AXIS[\"x\",NORTH],AXIS[\"y\",EAST]]"},
      {187909, "DHDN / Soldner 9 Gnesen",
       "+proj=cass +lat_0=52.53820406 +lon_0=17.59450500 +x_0=0 +y_0=0 +ellps=bessel "
       "+datum=potsdam +units=m +no_defs",
       ""},
      {187998, "DHDN / Ferro / Deutsches_Hauptdreiecksnetz",
       "+proj=longlat +ellps=bessel +datum=potsdam +pm=ferro +no_defs",
       "PROJCS[\"DHDN / Ferro / Deutsches_Hauptdreiecksnetz\",GEOGCS[\"DHDN\",DATUM[\"Deutsches_"
       "Hauptdreiecksnetz\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\",\""
       "7004\"]], AUTHORITY[\"EPSG\",\"6314\"]],PRIMEM[\"ferro\",-17.66666666666667],UNIT[\"Degre"
       "e\",0.017453292519943295,AUTHORITY[" +
           kAuth + ",\"187998\"]],AUTHORITY[\"EPSG\",\"4314\"]]]"},
      {325833, "ETRS89 / UTM zone 33N (Brandenburg)", "+proj=utm +zone=33 +ellps=GRS80 +units=m +no_defs",
       "PROJCS[\"ETRS89 / UTM zone 33N (Brandenburg)\",GEOGCS[\"ETRS89\",DATUM[\"European_Terre"
       "strial_Reference_System_1989\",SPHEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"E"
       "PSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6258\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\""
       "8901\"]],UNIT[\"degree\",0.01745329251994328,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EP"
       "SG\",\"4258\"]],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],PROJECTION[\"Transverse_M"
       "ercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],PARAMETE"
       "R[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",3500000],PARAMETER[\"false_northin"
       "g\",0],AUTHORITY[\"EPSG\",\"325833\"],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]"},
  };
  for (const Case &c : cases) {
    std::vector<Def> one = catalogue(c.srid);
    ASSERT_EQ(one.size(), 1u) << c.srid;
    // The row's authority is the private one even for 325833, whose WKT closes with an EPSG
    // authority node.
    EXPECT_EQ(one[0].auth, SRS_PRIVATE_AUTHORITY);
    EXPECT_EQ(one[0].code, c.srid);
    EXPECT_EQ(one[0].name, c.name);
    EXPECT_EQ(one[0].proj4, c.proj4);
    // An empty expected WKT, as for 187909, means that the text is not compared; it does not mean
    // that the row has none.
    if (!c.wkt.empty()) {
      EXPECT_EQ(one[0].wkt, c.wkt);
    }
  }
}

TEST(PrivateAuthority, NamesAndLimits) {
  std::vector<Def> r = build(quorvex::fill_srs_187900_325833, SRS_FILTER_ANY);
  ASSERT_EQ(r.size(), 45u);
  const Def &bt = row(187999);
  EXPECT_EQ(bt.name, "DHDN / Brandenburger Tor");
  // The name inside the WKT differs from the row's name here, so the rule that the top node
  // repeats the row's name does not extend to the private rows.
  EXPECT_EQ(bt.wkt.rfind("PROJCS[\"DHDN / Soldner Brandenburger Tor\"", 0), 0u);
  EXPECT_EQ(bt.proj4.size(), 160u);
  EXPECT_EQ(row(325833).proj4.size(), 49u);
  size_t maxW = 0;
  int maxSrid = 0;
  for (const Def &d : r)
    if (d.wkt.size() > maxW) maxW = d.wkt.size(), maxSrid = d.srid;
  EXPECT_EQ(maxSrid, 187999);
  EXPECT_EQ(row(187936).name, "DHDN / Soldner 36 Schaumburg, Schlo\xc3\x9fturm");
  // The size is in bytes: the name has 40 characters, and its one non-ASCII letter takes two bytes
  // in UTF-8. The hex escape before "turm" ends by itself because t is no hex digit.
  EXPECT_EQ(row(187936).name.size(), 41u);
  size_t nonAscii = 0;
  // Adds 1 for a name with at least one byte above 127, however many it has. Testing the top bit
  // works whether char is signed or not.
  for (const Def &d : r) nonAscii += std::any_of(d.name.begin(), d.name.end(), [](char ch) { return ch & 0x80; });
  EXPECT_EQ(nonAscii, 8u);
  // The other two rows are 187998, which is longlat, and 325833, which is utm.
  EXPECT_EQ(count(r, [](const Def &d) { return d.proj4.rfind("+proj=cass", 0) == 0; }), 43u);
  // One short of the 45 rows: 325833 names EPSG in its WKT.
  EXPECT_EQ(count(r, [&](const Def &d) { return has(d.wkt, kAuth.c_str()); }), 44u);
  EXPECT_TRUE(catalogue(187942).empty());
}

}  // namespace

namespace {

// Forms every EPSG dataset row keeps: printable ASCII, the top node named as the row and
// closed by the row's own code, a projected row embedding its base row's WKT whole.
TEST(EpsgDatasets, RowForms) {
  std::map<int, const Def *> bySrid;
  // Stores pointers into the list kept by all(), which does not change after it is built.
  for (const Def &d : all()) bySrid[d.srid] = &d;
  size_t rows = 0, embedded = 0;
  for (const Def &d : all()) {
    if (d.auth != "epsg" || d.srid < 2000 || d.srid > 32560) continue;
    ++rows;
    for (const std::string *s : {&d.name, &d.proj4, &d.wkt})
      EXPECT_TRUE(std::all_of(s->begin(), s->end(), [](char c) { return c >= ' ' && c <= '~'; })) << d.srid;
    bool projected = d.wkt.rfind("PROJCS[\"" + d.name + "\",", 0) == 0;
    EXPECT_TRUE(projected || d.wkt.rfind("GEOGCS[\"" + d.name + "\",", 0) == 0) << d.srid;
    // A projected system must not have a longlat text, and a geographic one must; either mismatch
    // fails this one check.
    EXPECT_EQ(projected, d.proj4.rfind("+proj=longlat ", 0) != 0) << d.srid;
    EXPECT_TRUE(endsWith(d.wkt, "AUTHORITY[\"EPSG\",\"" + std::to_string(d.srid) + "\"]]"));
    EXPECT_EQ(d.proj4.rfind("+proj=", 0), 0u) << d.srid;
    EXPECT_TRUE(endsWith(d.proj4, "+no_defs")) << d.srid;
    size_t g = d.wkt.find(",GEOGCS[");
    // Geographic rows are done at this point, as are projected ones without a nested GEOGCS block
    // to compare.
    if (!projected || g == std::string::npos) continue;
    // The match starts at the bracket that closes the base system, so the block runs from g + 1,
    // past the comma, up to and including end.
    size_t end = d.wkt.find("],PROJECTION[");
    // Searching backwards from that bracket finds the last authority node before it, which is the
    // base system's own code and not that of its datum or unit.
    size_t code = d.wkt.rfind("AUTHORITY[\"EPSG\",\"", end);
    // The searched text is 18 characters long, so the number starts right behind it, and stoi
    // stops at the closing quote. In row 32201 this yields 4322.
    int base = std::stoi(d.wkt.substr(code + 18));
    auto it = bySrid.find(base);
    // Systems on 4125, 4140 and 4185 write the base's degree as 9122, the base row 9108.
    if (it == bySrid.end() || it->second->auth != "epsg" || base == 4125 || base == 4140 || base == 4185) continue;
    ++embedded;
    EXPECT_EQ(d.wkt.substr(g + 1, end + 1 - g - 1), it->second->wkt) << d.srid;
  }
  EXPECT_EQ(rows, 4580u);  // the 4,579 dataset rows and 4326 of the WGS 84 set
  // Rows whose base is skipped above go uncounted, so without this bound the comparison could
  // quietly stop covering the dataset.
  EXPECT_GT(embedded, 3000u);
}

}  // namespace
