// Dynamic lines: the edge cases of each edit, and random edit sequences checked against a
// std::list model, walking both directions after every step.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <list>
#include <random>
#include <utility>

#include "ops_test_util.h"

namespace {

using Model = std::list<std::pair<double, double>>;

// Forward and backward walks agree with each other and with the model.
void expectChain(const veskDynamicLine *line, const Model &model) {
  // The ends must be both null or both set. A failed ASSERT leaves just this helper, so a caller
  // that wants to stop has to test HasFatalFailure itself.
  ASSERT_EQ(line->First == nullptr, line->Last == nullptr);
  if (line->First != nullptr) {
    ASSERT_EQ(line->First->Prev, nullptr);
    ASSERT_EQ(line->Last->Next, nullptr);
  }
  auto it = model.begin();
  // Trails one node behind p. It is what each Prev must equal, and after the loop it is the final
  // node reached, which has to be Last (null for an empty line).
  const veskPoint *prev = nullptr;
  size_t n = 0;
  for (const veskPoint *p = line->First; p != nullptr; prev = p, p = p->Next, ++it, ++n) {
    // Must come before the iterator is dereferenced. It catches a chain longer than the model, and
    // the count after the loop catches a shorter one.
    ASSERT_NE(it, model.end());
    ASSERT_EQ(p->Prev, prev);
    ASSERT_EQ(p->X, it->first);
    ASSERT_EQ(p->Y, it->second);
  }
  ASSERT_EQ(prev, line->Last);
  ASSERT_EQ(n, model.size());
  // Walks back from Last. X is enough here, since the forward walk already compared both
  // coordinates.
  auto rit = model.rbegin();
  for (const veskPoint *p = line->Last; p != nullptr; p = p->Prev, ++rit) {
    ASSERT_NE(rit, model.rend());
    ASSERT_EQ(p->X, rit->first);
  }
}

// Counts along Next alone, so a cycle in the chain would keep it from returning.
int length(const veskDynamicLine *line) {
  int n = 0;
  for (const veskPoint *p = line->First; p; p = p->Next) n++;
  return n;
}

TEST(DynamicLine, EdgeCases) {
  veskDynamicLine *a = veskAllocDynamicLine();
  EXPECT_EQ(a->Error, 0);
  EXPECT_EQ(a->Srid, 0);
  veskPoint *p = veskAppendPointToDynamicLine(a, 1, 1);
  EXPECT_EQ(a->First, p);
  EXPECT_EQ(a->Last, p);
  veskDynamicLineDeletePoint(a, p);  // the only point
  EXPECT_EQ(a->First, nullptr);
  EXPECT_EQ(a->Last, nullptr);
  // Prepending to an empty line has to set Last as well as First.
  p = veskPrependPointZMToDynamicLine(a, 2, 2, 3, 4);
  EXPECT_EQ(a->First, p);
  EXPECT_EQ(a->Last, p);
  EXPECT_EQ(p->DimensionModel, VESK_XYZM);
  veskPoint *q = veskAppendPointMToDynamicLine(a, 5, 5, 6);
  veskAppendPointZToDynamicLine(a, 7, 7, 8);
  veskDynamicLineDeletePoint(a, a->Last);  // Last moves to its predecessor
  EXPECT_EQ(a->Last, q);
  EXPECT_EQ(veskDynamicLineFindByPos(a, 0), a->First);
  // Positions count from 0. With two points left, 2 is one past the end, and it gives null just as
  // a negative position does.
  EXPECT_EQ(veskDynamicLineFindByPos(a, 2), nullptr);
  EXPECT_EQ(veskDynamicLineFindByPos(a, -1), nullptr);
  EXPECT_EQ(veskDynamicLineFindByCoords(a, 5, 5), q);
  // X matches here but Y does not; both are required.
  EXPECT_EQ(veskDynamicLineFindByCoords(a, 5, 6), nullptr);

  // Set so that the clone's Srid of 0 is a visible difference. The points lose their Z and M too,
  // although the source holds an XYZM and an XYM point.
  a->Srid = 4326;
  veskDynamicLine *c = veskCloneDynamicLine(a);
  EXPECT_EQ(c->Srid, 0);
  for (const veskPoint *x = c->First; x; x = x->Next) {
    EXPECT_EQ(x->DimensionModel, VESK_XY);
    EXPECT_EQ(x->Z, 0);
    EXPECT_EQ(x->M, 0);
  }
  expectChain(c, {{2, 2}, {5, 5}});
  veskDynamicLine *r = veskReverseDynamicLine(a);
  expectChain(r, {{5, 5}, {2, 2}});

  // The array is a temporary that ends with this statement, so the line has to take its own copy
  // of the values. The count is in points, not doubles.
  veskDynamicLine *other = veskCreateDynamicLine(std::array<double, 4>{8, 8, 9, 9}.data(), 2);
  // Joins build a new line and leave both inputs intact, which is why the same two lines can be
  // joined three times.
  veskDynamicLine *ja = veskDynamicLineJoinAfter(a, a->Last, other);
  expectChain(ja, {{2, 2}, {5, 5}, {8, 8}, {9, 9}});
  veskDynamicLine *jb = veskDynamicLineJoinBefore(a, a->First, other);
  expectChain(jb, {{8, 8}, {9, 9}, {2, 2}, {5, 5}});
  // Joining after First puts the other line in the middle.
  veskDynamicLine *jm = veskDynamicLineJoinAfter(a, a->First, other);
  expectChain(jm, {{2, 2}, {8, 8}, {9, 9}, {5, 5}});
  expectChain(a, {{2, 2}, {5, 5}});  // inputs unchanged

  // Splits refuse an end point instead of leaving an empty line that reaches into this one.
  EXPECT_EQ(veskDynamicLineSplitBefore(a, a->First), nullptr);
  EXPECT_EQ(veskDynamicLineSplitAfter(a, a->Last), nullptr);
  // Unlike a join, a split changes its input: the point at position 1 stays as the new end of ja,
  // and what follows moves to the returned line.
  veskDynamicLine *tail = veskDynamicLineSplitAfter(ja, veskDynamicLineFindByPos(ja, 1));
  expectChain(ja, {{2, 2}, {5, 5}});
  expectChain(tail, {{8, 8}, {9, 9}});
  for (veskDynamicLine *x : {a, c, r, other, ja, jb, jm, tail}) veskFreeDynamicLine(x);
}

TEST(DynamicLine, RandomEditsKeepBothWalks) {
  // The generator has a fixed seed, so a failing sequence can be repeated.
  std::mt19937 rng(1228);
  // Draws from 0 to n - 1 and needs n of at least 1, which is why the position below is drawn only
  // when the model is not empty.
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int round = 0; round < 50; round++) {
    veskDynamicLine *line = veskAllocDynamicLine();
    Model model;
    // Grows by one each step, so no two points in a line share coordinates and a misplaced point
    // cannot go unnoticed.
    double next = 0;
    for (int step = 0; step < 300; step++) {
      int op = pick(9);
      int n = static_cast<int>(model.size());
      int pos = n > 0 ? pick(n) : 0;
      // On an empty line this is null, and the cases that need an existing point then do nothing.
      // Otherwise it marks the same position as mit in the model.
      veskPoint *at = veskDynamicLineFindByPos(line, pos);
      auto mit = std::next(model.begin(), n > 0 ? pos : 0);
      next += 1;
      switch (op) {
        case 0:
          veskAppendPointToDynamicLine(line, next, -next);
          model.emplace_back(next, -next);
          break;
        case 1:
          // The model keeps no M; just the position and the coordinates are compared.
          veskPrependPointMToDynamicLine(line, next, -next, 1);
          model.emplace_front(next, -next);
          break;
        case 2:
          if (at == nullptr) break;
          veskDynamicLineInsertAfter(line, at, next, -next);
          // A list inserts before the given iterator, so inserting after the point needs the next
          // one.
          model.insert(std::next(mit), {next, -next});
          break;
        case 3:
          if (at == nullptr) break;
          veskDynamicLineInsertBefore(line, at, next, -next);
          model.insert(mit, {next, -next});
          break;
        case 4:
          if (at == nullptr) break;
          veskDynamicLineDeletePoint(line, at);
          model.erase(mit);
          break;
        case 5: {  // split before, keep the moved head by re-joining it at the end
          // The first point is skipped because a split before it is refused.
          if (at == nullptr || at == line->First) break;
          veskDynamicLine *head = veskDynamicLineSplitBefore(line, at);
          Model headModel(model.begin(), mit);
          // Erasing the head leaves mit valid, as a list invalidates iterators to the erased
          // elements alone.
          model.erase(model.begin(), mit);
          expectChain(head, headModel);
          expectChain(line, model);
          // Splitting 1 2 3 4 before 3 gives the head 1 2 and leaves 3 4, so the join makes 3 4 1
          // 2. It is a new line, so both halves are freed.
          veskDynamicLine *joined = veskDynamicLineJoinAfter(line, line->Last, head);
          model.splice(model.end(), headModel);
          veskFreeDynamicLine(head);
          veskFreeDynamicLine(line);
          line = joined;
          break;
        }
        case 6: {
          if (at == nullptr || at == line->Last) break;
          veskDynamicLine *tail = veskDynamicLineSplitAfter(line, at);
          Model tailModel(std::next(mit), model.end());
          model.erase(std::next(mit), model.end());
          expectChain(tail, tailModel);
          // No point may be lost or counted twice by the split.
          ASSERT_EQ(length(line) + length(tail), n);
          // The tail goes to the front, so 1 2 3 4 split after 2 becomes 3 4 1 2.
          veskDynamicLine *joined = veskDynamicLineJoinBefore(line, line->First, tail);
          model.splice(model.begin(), tailModel);
          veskFreeDynamicLine(tail);
          veskFreeDynamicLine(line);
          line = joined;
          break;
        }
        case 7: {
          veskDynamicLine *rev = veskReverseDynamicLine(line);
          veskFreeDynamicLine(line);
          line = rev;
          model.reverse();
          break;
        }
        // Reached for 8 alone. Cloning drops Z and M but keeps X and Y, so the model stays as it
        // is.
        default: {
          veskDynamicLine *c = veskCloneDynamicLine(line);
          veskFreeDynamicLine(line);
          line = c;
          break;
        }
      }
      expectChain(line, model);
      // Stops at the first broken step, before further edits walk a damaged chain.
      if (HasFatalFailure()) {
        veskFreeDynamicLine(line);
        return;
      }
    }
    veskFreeDynamicLine(line);
  }
}

}  // namespace
