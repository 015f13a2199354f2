// The definition list: filters, pieces, ownership, and what an allocation failure leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "quorvex/srs/srs_internal.h"
#include "tests/quorvex/srs/catalogue_support.h"

namespace {

// Exercises the list primitives: the filter, appending at the tail, texts built from pieces, and
// what remains when an allocation fails. The List helper owns a chain through its first pointer
// and frees it in its destructor, so tests that add through it need no cleanup. The failure tests
// install failingAllocator through a fixture and set failAt just before the call under test.
struct List {
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  ~List() { quorvex::free_epsg(first); }
  // Uses srid as the authority's code too. The result is null when the filter rejects the
  // definition or an allocation fails.
  epsg_def *add(SrsFilter filter, int srid, const char *auth = "epsg", const char *name = "name") {
    return quorvex::add_epsg_def(filter, &first, &last, srid, auth, srid, name);
  }
};

TEST(DefinitionList, FilterDecidesWhichDefinitionsBecomeNodes) {
  struct Case {
    SrsFilter filter;
    int srid;
    bool admitted;
  } cases[] = {
      {SRS_FILTER_ANY, 2000, true},
      {SRS_FILTER_WGS84_ONLY, 2000, true},
      {SRS_FILTER_WGS84_ONLY, 31466, true},
      {SRS_FILTER_NONE, 2000, false},
      {SRS_FILTER_NONE, SRS_FILTER_NONE, false},
      {2000, 2000, true},
      {2000, 2001, false},
      {-1, -1, true},
      {0, 0, true},
      {0, -1, false},
  };
  for (const Case &c : cases) {
    List list;
    epsg_def *node = list.add(c.filter, c.srid);
    EXPECT_EQ(node != nullptr, c.admitted) << c.filter << " " << c.srid;
    // For a rejected definition node is null, so these lines also demand that the list stays
    // empty.
    EXPECT_EQ(list.first, node);
    EXPECT_EQ(list.last, node);
  }
}

TEST(DefinitionList, AppendsAtTheTailAndKeepsTheHead) {
  List list;
  epsg_def *a = list.add(SRS_FILTER_ANY, 1);
  epsg_def *b = list.add(SRS_FILTER_ANY, 2);
  list.add(3, 4);  // rejected: leaves the list as it was
  epsg_def *c = list.add(SRS_FILTER_ANY, 3);
  EXPECT_EQ(list.first, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(list.last, c);
  EXPECT_EQ(c->next, nullptr);
}

TEST(DefinitionList, NullOrEmptyNamesLeaveTheFieldNull) {
  List list;
  epsg_def *n1 = list.add(SRS_FILTER_ANY, 1, nullptr, "");
  epsg_def *n2 = list.add(SRS_FILTER_ANY, 2, "", nullptr);
  epsg_def *n3 = list.add(SRS_FILTER_ANY, 3, "epsg", "WGS 84");
  EXPECT_EQ(n1->auth_name, nullptr);
  EXPECT_EQ(n1->ref_sys_name, nullptr);
  EXPECT_EQ(n2->auth_name, nullptr);
  EXPECT_EQ(n2->ref_sys_name, nullptr);
  EXPECT_STREQ(n3->auth_name, "epsg");
  EXPECT_STREQ(n3->ref_sys_name, "WGS 84");
  EXPECT_EQ(n3->proj4text, nullptr);
  EXPECT_EQ(n3->srs_wkt, nullptr);
}

TEST(DefinitionList, PiecesSetAndAppend) {
  List list;
  epsg_def *node = list.add(SRS_FILTER_ANY, 1);
  quorvex::add_proj4text(node, 3, "dropped while the text is null ");
  EXPECT_EQ(node->proj4text, nullptr);
  quorvex::add_proj4text(node, 0, "+proj=");
  quorvex::add_proj4text(node, 1, "longlat");
  quorvex::add_proj4text(node, -5, " +no_defs");  // any index but 0 appends
  quorvex::add_proj4text(node, 2, nullptr);
  EXPECT_STREQ(node->proj4text, "+proj=longlat +no_defs");
  // Unlike an empty name, an empty first piece gives a real, empty text, which a later piece can
  // extend.
  quorvex::add_srs_wkt(node, 0, "");
  ASSERT_NE(node->srs_wkt, nullptr);
  EXPECT_STREQ(node->srs_wkt, "");
  quorvex::add_srs_wkt(nullptr, 0, "ignored");
  quorvex::add_srs_wkt(node, 1, "GEOGCS[]");
  EXPECT_STREQ(node->srs_wkt, "GEOGCS[]");
}

TEST(DefinitionList, FreeingNothingIsNothing) {
  quorvex::free_epsg(nullptr);
  quorvex::free_epsg_def(nullptr);
}

// Fails the n-th allocation from now (counting from 1); 0 fails none.
int failAt = 0;
// Counts down to a single failure: with failAt at 3, two calls succeed, the third returns null,
// and later ones succeed because failAt is then 0.
void *failingAllocator(size_t size) {
  if (failAt > 0 && --failAt == 0) return nullptr;
  return std::malloc(size);
}

struct FailingAllocations : ::testing::Test {
  void SetUp() override { quorvex::srs::setAllocator(failingAllocator); }
  // Runs even when an assertion ends the test body early, so the allocator does not leak into the
  // next test.
  void TearDown() override {
    failAt = 0;
    quorvex::srs::setAllocator(nullptr);
  }
};

TEST_F(FailingAllocations, AFailedNodeOrNameLeavesTheListUnchanged) {
  for (int n = 1; n <= 3; ++n) {  // the node, its authority, its name
    List list;
    epsg_def *kept = list.add(SRS_FILTER_ANY, 1);
    // Set after kept was added, so the count starts at the second definition's own allocations.
    failAt = n;
    EXPECT_EQ(list.add(SRS_FILTER_ANY, 2), nullptr) << n;
    EXPECT_EQ(list.first, kept);
    EXPECT_EQ(list.last, kept);
    EXPECT_EQ(kept->next, nullptr);
  }
}

TEST_F(FailingAllocations, AFailedAppendDropsTheTextInsteadOfShorteningIt) {
  List list;
  epsg_def *node = list.add(SRS_FILTER_ANY, 1);
  quorvex::add_srs_wkt(node, 0, "PROJCS[");
  failAt = 1;
  quorvex::add_srs_wkt(node, 1, "\"middle\",");
  // The failed piece has left the text null, and an append to a null text is dropped. Otherwise
  // the result would be a plausible but wrong "PROJCS[AUTHORITY[]]".
  quorvex::add_srs_wkt(node, 2, "AUTHORITY[]]");
  EXPECT_EQ(node->srs_wkt, nullptr);
}

TEST_F(FailingAllocations, TheCheckedBuildReportsAnyFailureAndFreesTheList) {
  // The failures fall from the first allocation to deep inside the build. A value beyond the
  // number of allocations in a full build would never trigger, and the call would return 1.
  for (int n : {1, 2, 5, 1000, 40000}) {
    epsg_def *first = nullptr;
    epsg_def *last = nullptr;
    failAt = n;
    EXPECT_EQ(quorvex::fill_srs_catalogue_checked(SRS_FILTER_ANY, &first, &last), 0) << n;
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
  }
  failAt = 0;
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  EXPECT_EQ(quorvex::fill_srs_catalogue_checked(SRS_FILTER_WGS84_ONLY, &first, &last), 1);
  EXPECT_EQ(collect(first).size(), 131u);
  // A list that is not empty is refused and left as it was.
  epsg_def *head = first;
  // This refusal also returns 0 but frees nothing, unlike an allocation failure, so the caller
  // still owns the list.
  EXPECT_EQ(quorvex::fill_srs_catalogue_checked(SRS_FILTER_WGS84_ONLY, &first, &last), 0);
  EXPECT_EQ(first, head);
  EXPECT_EQ(collect(first).size(), 131u);
  quorvex::free_epsg(first);
}

}  // namespace
