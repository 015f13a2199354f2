// The assembled catalogue: nodes per filter, list order, the fillers' ranges and counts.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "tests/quorvex/srs/catalogue_support.h"

namespace {

// Checks the assembled catalogue and the fillers behind it, mostly through lists copied by build
// or catalogue. The first tests look at what a filter admits and at the order and keys of the
// whole list; the later ones run single fillers against a stated first SRID, last SRID and row
// count. The totals fit together: 2 undefined systems, 4,579 generated rows, 45 private ones, 4
// extra ones and 129 of the WGS 84 set make 4,759.
TEST(Catalogue, NodesPerFilter) {
  struct Case {
    SrsFilter filter;
    size_t nodes;
    int firstSrid;
  } cases[] = {
      {SRS_FILTER_ANY, 4759, -1},
      {SRS_FILTER_WGS84_ONLY, 131, -1},
      {SRS_FILTER_NONE, 0, 0},
      {4326, 1, 4326},
      {32661, 1, 32661},
      {32662, 1, 32662},
      {40000, 1, 40000},
      {187998, 1, 187998},
      {325833, 1, 325833},
      {-1, 1, -1},
      {0, 1, 0},
      {2000, 1, 2000},
      {32663, 0, 0},
      {4064, 0, 0},
      {99999, 0, 0},
      {187942, 0, 0},
      {3139, 0, 0},
      {32700, 0, 0},
  };
  for (const Case &c : cases) {
    std::vector<Def> list = catalogue(c.filter);
    ASSERT_EQ(list.size(), c.nodes) << c.filter;
    // front() on an empty vector is undefined, so firstSrid is not read for the cases with 0
    // nodes.
    if (c.nodes) {
      EXPECT_EQ(list.front().srid, c.firstSrid) << c.filter;
    }
  }
}

TEST(Catalogue, SingleDefinitionsCarryTheirFields) {
  Def d = catalogue(40000).at(0);
  EXPECT_EQ(d.code, 1);
  EXPECT_EQ(d.auth, SRS_EXTRA_AUTHORITY);
  EXPECT_EQ(d.wkt, "");
  // The WKT was set to an empty text, not left null; the has flag is what tells the two apart.
  EXPECT_TRUE(d.hasWkt);
  Def u = catalogue(-1).at(0);
  EXPECT_EQ(u.name, "Undefined - Cartesian");
  EXPECT_EQ(u.auth, "NONE");
  EXPECT_TRUE(u.hasProj4);
  EXPECT_EQ(u.proj4, "");
  EXPECT_EQ(catalogue(0).at(0).name, "Undefined - Geographic Long/Lat");
}

TEST(Catalogue, WholeListOrderAndKeys) {
  std::vector<Def> list = catalogue(SRS_FILTER_ANY);
  ASSERT_EQ(list.size(), 4759u);
  // -1, 0, the EPSG datasets ascending, the private authority, the second authority, WGS 84.
  EXPECT_EQ(list[0].srid, -1);
  EXPECT_EQ(list[1].srid, 0);
  EXPECT_EQ(list[2].srid, 2000);
  EXPECT_EQ(list[4580].srid, 32560);
  EXPECT_EQ(list[4581].srid, 187900);
  EXPECT_EQ(list[4625].srid, 325833);
  EXPECT_EQ(list[4626].srid, 40000);
  EXPECT_EQ(list[4629].srid, 40003);
  EXPECT_EQ(list[4630].srid, 4326);
  EXPECT_EQ(list[4631].srid, 32601);
  EXPECT_EQ(list.back().srid, 32766);
  // Compares each row with the one before it, from 2000 at index 2 up to 32560 at index 4580:
  // 4,579 rows, strictly ascending.
  for (size_t i = 3; i <= 4580; ++i) EXPECT_LT(list[i - 1].srid, list[i].srid) << i;
  size_t p16 = 0, p17 = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].srid == 187916) p16 = i;
    if (list[i].srid == 187917) p17 = i;
  }
  // The private rows are not in strict SRID order: 187917 stands directly before 187916. If
  // neither were found, both indexes would stay 0 and this would fail.
  EXPECT_EQ(p17 + 1, p16);

  std::set<int> srids;
  std::set<std::pair<std::string, int>> keys;
  std::map<std::string, int> byAuthority;
  for (const Def &d : list) {
    EXPECT_TRUE(srids.insert(d.srid).second) << d.srid;
    EXPECT_TRUE(keys.insert({d.auth, d.code}).second) << d.srid;
    ++byAuthority[d.auth];
    EXPECT_TRUE(d.hasName && d.hasProj4 && d.hasWkt) << d.srid;
    bool undefined = d.srid == -1 || d.srid == 0;
    // An equality of two booleans checks both directions: -1 and 0 must have no PROJ.4 text, and
    // the other rows must have one.
    EXPECT_EQ(d.proj4.empty(), undefined) << d.srid;
    EXPECT_EQ(d.wkt.empty(), undefined || (d.srid >= 40000 && d.srid <= 40003)) << d.srid;
    if (d.auth == "epsg" || d.auth == "NONE" || d.auth == SRS_PRIVATE_AUTHORITY) {
      EXPECT_EQ(d.code, d.srid);
    }
  }
  EXPECT_EQ(byAuthority["NONE"], 2);
  // The 4,579 generated rows plus the 129 of the WGS 84 set.
  EXPECT_EQ(byAuthority["epsg"], 4708);
  EXPECT_EQ(byAuthority[SRS_PRIVATE_AUTHORITY], 45);
  EXPECT_EQ(byAuthority[SRS_EXTRA_AUTHORITY], 4);
}

TEST(Catalogue, WgsOnlyHoldsTheUndefinedSystemsAndTheWgs84Set) {
  std::vector<Def> list = catalogue(SRS_FILTER_WGS84_ONLY);
  ASSERT_EQ(list.size(), 131u);
  EXPECT_EQ(list[0].srid, -1);
  EXPECT_EQ(list[1].srid, 0);
  EXPECT_EQ(list[2].srid, 4326);
  EXPECT_EQ(list[3].srid, 32601);
  EXPECT_EQ(list.back().srid, 32766);
}

using Filler = void (*)(SrsFilter, epsg_def **, epsg_def **);

struct FillerCase {
  Filler fill;
  int firstSrid, lastSrid;
  size_t rows;
};

// A failed ASSERT leaves this helper alone, so the caller's loop still goes on to the next filler.
void ExpectHoldsItsRange(const FillerCase &c) {
  std::vector<Def> rows = build(c.fill, SRS_FILTER_ANY);
  ASSERT_EQ(rows.size(), c.rows) << c.firstSrid;
  EXPECT_EQ(rows.front().srid, c.firstSrid);
  EXPECT_EQ(rows.back().srid, c.lastSrid);
  EXPECT_EQ(build(c.fill, SRS_FILTER_NONE).size(), 0u);
  // Fillers do not treat -9998 apart: the assembly leaves them out.
  EXPECT_EQ(build(c.fill, SRS_FILTER_WGS84_ONLY).size(), c.rows);
  EXPECT_EQ(build(c.fill, c.lastSrid).size(), 1u);
}

// The generated units, as the generator lists them: together they hold the committed table's
// 4,579 EPSG rows in SRID order, 101 a unit but the last.
TEST(Catalogue, GeneratedFillersHoldTheTable) {
  // The macro turns an entry of fillers.inc into one braced FillerCase, so the array follows the
  // generator's list.
  const FillerCase generated[] = {
#define QUORVEX_SRS_DATASET_FILLER(name, first_srid, last_srid, rows) {quorvex::name, first_srid, last_srid, rows},
#include "generated/srs/fillers.inc"
#include "quorvex/srs/srs_internal.h"
#undef QUORVEX_SRS_DATASET_FILLER
  };
  size_t total = 0;
  int previous_last = 0;
  for (const FillerCase &c : generated) {
    ExpectHoldsItsRange(c);
    EXPECT_GT(c.firstSrid, previous_last);
    // The last unit is compared with itself, which leaves its size to the total below: 4,579 is 45
    // units of 101 and 34 rows over.
    EXPECT_EQ(c.rows, &c == std::end(generated) - 1 ? c.rows : 101u) << c.firstSrid;
    previous_last = c.lastSrid;
    total += c.rows;
  }
  EXPECT_EQ(generated[0].firstSrid, 2000);
  EXPECT_EQ(std::end(generated)[-1].lastSrid, 32560);
  EXPECT_EQ(total, 4579u);
}

TEST(Catalogue, HandWrittenFillersHoldTheirRanges) {
  const FillerCase cases[] = {
      {quorvex::fill_srs_187900_325833, 187900, 325833, 45},
      {quorvex::fill_srs_wgs84_4326_32734, 4326, 32734, 101},
      {quorvex::fill_srs_wgs84_32735_32766, 32735, 32766, 28},
      {quorvex::fill_srs_extra, 40000, 40003, 4},
  };
  for (const FillerCase &c : cases) ExpectHoldsItsRange(c);
}

TEST(Catalogue, FillersAppendBehindExistingNodes) {
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  quorvex::fill_srs_2000_2100(SRS_FILTER_ANY, &first, &last);
  epsg_def *head = first;
  quorvex::fill_srs_2101_2208(SRS_FILTER_ANY, &first, &last);
  EXPECT_EQ(first, head);
  std::vector<Def> rows = collect(first);
  ASSERT_EQ(rows.size(), 202u);
  // The first filler's 101 rows take indexes 0 to 100, so the second one starts at 101.
  EXPECT_EQ(rows[100].srid, 2100);
  EXPECT_EQ(rows[101].srid, 2101);
  EXPECT_EQ(last->srid, 2208);
  // Both fillers linked into one chain, so a single call from the head frees it.
  quorvex::free_epsg(first);
}

}  // namespace
