// Calling form of the dataset fillers of SRIDs 2830-31466: each appends its own rows behind
// whatever the list holds, under every kind of filter, and the catalogue calls them in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvex/srs/srs_internal.h"

namespace {

struct Filler {
  const char *name;
  void (*fill)(SrsFilter, epsg_def **, epsg_def **);
  int first, last;
};

#define FILLER(a, b) \
  { "fill_srs_" #a "_" #b, quorvex::fill_srs_##a##_##b, a, b }
const Filler kFillers[] = {
    FILLER(2830, 2930),   FILLER(2931, 3035),   FILLER(3036, 3138),   FILLER(3140, 3243),   FILLER(3244, 3345),
    FILLER(3346, 3446),   FILLER(3447, 3547),   FILLER(3548, 3648),   FILLER(3649, 3749),   FILLER(3750, 3889),
    FILLER(3890, 4063),   FILLER(4071, 4212),   FILLER(4213, 4315),   FILLER(4316, 4529),   FILLER(4530, 4654),
    FILLER(4655, 4755),   FILLER(4756, 4904),   FILLER(5013, 5304),   FILLER(5305, 5575),   FILLER(5576, 6053),
    FILLER(6054, 6344),   FILLER(6345, 6465),   FILLER(6466, 6566),   FILLER(6567, 6708),   FILLER(6709, 20437),
    FILLER(20438, 22236), FILLER(22275, 24311), FILLER(24312, 26720), FILLER(26721, 26852), FILLER(26853, 26980),
    FILLER(26981, 28358), FILLER(28402, 29375), FILLER(29377, 31466),
};
#undef FILLER

std::vector<int> srids(const epsg_def *p) {
  std::vector<int> out;
  for (; p; p = p->next) out.push_back(p->srid);
  return out;
}

std::vector<int> run(const Filler &f, SrsFilter filter) {
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  f.fill(filter, &first, &last);
  std::vector<int> out = srids(first);
  EXPECT_EQ(first == nullptr, last == nullptr) << f.name;
  quorvex::free_epsg(first);
  return out;
}

TEST(DatasetFillers, EachAppendsItsOwnAscendingRun) {
  for (const Filler &f : kFillers) {
    std::vector<int> all = run(f, SRS_FILTER_ANY);
    ASSERT_EQ(all.size(), 101u) << f.name;
    EXPECT_EQ(all.front(), f.first) << f.name;
    EXPECT_EQ(all.back(), f.last) << f.name;
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1], all[i]) << f.name;
    // Called directly, the WGS 84-only mode admits every row like SRS_FILTER_ANY.
    EXPECT_EQ(run(f, SRS_FILTER_WGS84_ONLY), all) << f.name;
    EXPECT_TRUE(run(f, SRS_FILTER_NONE).empty()) << f.name;
    for (int other : {0, -1, -5, f.first - 1, f.last + 1, 4326})
      EXPECT_TRUE(run(f, other).empty()) << f.name << " " << other;
    for (int one : {f.first, all[50], f.last}) EXPECT_EQ(run(f, one), std::vector<int>{one}) << f.name;
  }
}

TEST(DatasetFillers, AppendBehindAnExistingList) {
  for (const Filler &f : kFillers) {
    epsg_def *first = nullptr;
    epsg_def *last = nullptr;
    quorvex::fill_srs_2729_2829(2800, &first, &last);
    ASSERT_NE(first, nullptr);
    epsg_def *head = first;
    f.fill(SRS_FILTER_ANY, &first, &last);
    EXPECT_EQ(first, head) << f.name;
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->srid, f.first) << f.name;
    EXPECT_EQ(last->srid, f.last) << f.name;
    EXPECT_EQ(last->next, nullptr);
    // Nothing admitted: the list and both pointers stay as they were.
    epsg_def *tail = last;
    f.fill(SRS_FILTER_NONE, &first, &last);
    EXPECT_EQ(first, head);
    EXPECT_EQ(last, tail);
    quorvex::free_epsg(first);
  }
}

TEST(DatasetFillers, CatalogueCallsThemInOrder) {
  std::vector<int> expected;
  for (const Filler &f : kFillers) {
    std::vector<int> part = run(f, SRS_FILTER_ANY);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  quorvex::fill_srs_catalogue(SRS_FILTER_ANY, &first, &last);
  // The run of these fillers stands in one piece; later in the list only the WGS 84 set's
  // 4326 falls inside its range.
  std::vector<int> got;
  const epsg_def *p = first;
  while (p && !(p->srid >= 2830 && p->srid <= 31466)) p = p->next;
  for (; p && p->srid >= 2830 && p->srid <= 31466; p = p->next) got.push_back(p->srid);
  std::vector<int> later;
  for (; p; p = p->next)
    if (p->srid >= 2830 && p->srid <= 31466) later.push_back(p->srid);
  EXPECT_EQ(later, std::vector<int>{4326});
  quorvex::free_epsg(first);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 33u * 101u);
  // One SRID through the whole catalogue: only that row, once.
  first = last = nullptr;
  quorvex::fill_srs_catalogue(3139, &first, &last);
  EXPECT_TRUE(srids(first).empty());
  quorvex::free_epsg(first);
  first = last = nullptr;
  quorvex::fill_srs_catalogue(4315, &first, &last);
  EXPECT_EQ(srids(first), std::vector<int>{4315});
  quorvex::free_epsg(first);
}

}  // namespace
