// Two connections used from two threads at once: each reentrant operation touches only its
// own connection's GEOS context, prepared slots and message slots.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "geos_test_util.h"

using namespace geostest;

namespace {

// The area is compared exactly, without a tolerance: the same inputs through the same operations
// must give the same bits.
struct Answers {
  int intersects = 0, within = 0, prepared = 0, relate = 0, valid = 0;
  double area = 0;
  bool operator==(const Answers &o) const {
    return intersects == o.intersects && within == o.within && prepared == o.prepared && relate == o.relate &&
           valid == o.valid && area == o.area;
  }
};

// ba and bb must be the serialised forms of a and b, because the prepared test receives both. The
// union is owned here and freed once its area is read.
Answers run(const ConnectionCache *cache, const veskGeomColl *a, const unsigned char *ba, int na, const veskGeomColl *b,
            const unsigned char *bb, int nb) {
  Answers r;
  r.intersects = veskGeomCollIntersects_r(cache, a, b);
  r.within = veskGeomCollWithin_r(cache, b, a);
  r.prepared = veskGeomCollPreparedContains(cache, a, ba, na, b, bb, nb);
  // This pattern is the DE-9IM definition of contains: the interiors meet and no part of b lies
  // outside a.
  r.relate = veskGeomCollRelate_r(cache, a, b, "T*****FF*");
  veskGeomColl *u = veskGeometryUnion_r(cache, a, b);
  veskGeomCollArea_r(cache, u, &r.area);
  veskFreeGeomColl(u);
  r.valid = veskIsValid_r(cache, a);
  return r;
}

}  // namespace

TEST(GeosConnections, TwoConnectionsOnTwoThreads) {
  // Global set-up runs once, while there is still a single thread.
  quorvex_initialize();
  ConnectionCache *caches[2] = {quorvex_alloc_connection(), quorvex_alloc_connection()};
  ASSERT_NE(caches[0], nullptr);
  ASSERT_NE(caches[1], nullptr);
  // The pairs give different answers, so mixed-up state would show. In the first, b lies inside a.
  // In the second, the bounding boxes overlap, but the square starts at x + y = 30, beyond the
  // triangle's edge at x + y = 20.
  Coll a[2] = {wkt("POLYGON((0 0,10 0,10 10,0 10,0 0))"), wkt("POLYGON((0 0,20 0,0 20,0 0))")};
  Coll b[2] = {wkt("POLYGON((2 2,4 2,4 4,2 4,2 2))"), wkt("POLYGON((15 15,30 15,30 30,15 30,15 15))")};
  unsigned char *blobA[2], *blobB[2];
  int sizeA[2], sizeB[2];
  Answers expected[2];
  for (int i = 0; i < 2; i++) {
    veskToQuorvexBlobWkb(a[i].get(), &blobA[i], &sizeA[i]);
    veskToQuorvexBlobWkb(b[i].get(), &blobB[i], &sizeB[i]);
    expected[i] = run(caches[i], a[i].get(), blobA[i], sizeA[i], b[i].get(), blobB[i], sizeB[i]);
  }
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; i++) {
    // i is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below. Each thread waits for go, so
    // neither starts its rounds before both exist.
    threads.emplace_back([&, i] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      Coll bad = oneVertexLine();
      for (int round = 0; round < 200; round++) {
        Answers got = run(caches[i], a[i].get(), blobA[i], sizeA[i], b[i].get(), blobB[i], sizeB[i]);
        if (!(got == expected[i])) mismatches++;
        // A refusal leaves its diagnosis in this connection's slot only.
        if (veskGeomCollTouches_r(caches[i], bad.get(), a[i].get()) != -1) mismatches++;
        const char *aux = veskGetGeosAuxErrorMsg_r(caches[i]);
        if (aux == nullptr || std::string(aux) != "veskIsToxic detected a toxic Linestring: < 2 pts") mismatches++;
      }
    });
  }
  go.store(true, std::memory_order_release);
  for (auto &t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(expected[0].prepared, 1);
  EXPECT_EQ(expected[1].intersects, 0);
  // 400 refusals through the reentrant form must leave the plain form's message slot empty.
  EXPECT_EQ(veskGetGeosAuxErrorMsg(), nullptr);
  for (int i = 0; i < 2; i++) {
    std::free(blobA[i]);
    std::free(blobB[i]);
    quorvex_cleanup_ex(caches[i]);
  }
}
