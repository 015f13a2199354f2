// Dynamic lines: doubly linked point lists that builders grow one vertex at a time and
// then turn into a linestring or ring.
#include <cstdlib>

#include "quorvex/geometry/geometry_ops.h"

namespace {

// Makes the empty line that the builders below start from: no points, Error and Srid 0. malloc
// leaves the block unset, so the four fields must be written before First or Last is read. First
// and Last are both null for an empty line and both set otherwise; append, prepend and the delete
// keep that pairing.
veskDynamicLine *newLine() {
  auto *line = static_cast<veskDynamicLine *>(std::malloc(sizeof(veskDynamicLine)));
  if (line == nullptr) return nullptr;
  line->Error = 0;
  line->Srid = 0;
  line->First = nullptr;
  line->Last = nullptr;
  return line;
}

// Links p in as the new last point. A null p is passed straight back with the line untouched,
// which lets the public append functions hand over an allocation result unchecked. p->Next is not
// written here, so p must arrive with it null or later walks would run past the end.
veskPoint *append(veskDynamicLine *line, veskPoint *p) {
  if (p == nullptr) return nullptr;
  p->Prev = line->Last;
  // On an empty line p becomes First as well as Last.
  if (line->First == nullptr) line->First = p;
  if (line->Last != nullptr) line->Last->Next = p;
  line->Last = p;
  return p;
}

// Mirror image of append: p->Prev is not written here and must arrive null, since the reverse walk
// stops on it.
veskPoint *prepend(veskDynamicLine *line, veskPoint *p) {
  if (p == nullptr) return nullptr;
  p->Next = line->First;
  if (line->Last == nullptr) line->Last = p;
  if (line->First != nullptr) line->First->Prev = p;
  line->First = p;
  return p;
}

// Appends XY copies of the points from `from` up to, but not including, `stop`.
bool copyRange(veskDynamicLine *out, const veskPoint *from, const veskPoint *stop) {
  // A null `stop` copies through to the end of the list, and a null `from` copies nothing and
  // still succeeds.
  for (const veskPoint *p = from; p != nullptr && p != stop; p = p->Next) {
    if (veskAppendPointToDynamicLine(out, p->X, p->Y) == nullptr) return false;
  }
  return true;
}

// Releases a half-built line and yields null, so a builder can give up with a single return.
veskDynamicLine *failed(veskDynamicLine *line) {
  veskFreeDynamicLine(line);
  return nullptr;
}

}  // namespace

extern "C" {

veskDynamicLine *veskAllocDynamicLine(void) { return newLine(); }

void veskFreeDynamicLine(veskDynamicLine *line) {
  if (line == nullptr) return;
  for (veskPoint *p = line->First; p != nullptr;) {
    // The link has to be read before the point is freed, as p->Next is gone afterwards.
    veskPoint *next = p->Next;
    veskFreePoint(p);
    p = next;
  }
  std::free(line);
}

veskPoint *veskAppendPointToDynamicLine(veskDynamicLine *line, double x, double y) {
  return append(line, veskAllocPoint(x, y));
}
veskPoint *veskAppendPointZToDynamicLine(veskDynamicLine *line, double x, double y, double z) {
  return append(line, veskAllocPointXYZ(x, y, z));
}
veskPoint *veskAppendPointMToDynamicLine(veskDynamicLine *line, double x, double y, double m) {
  return append(line, veskAllocPointXYM(x, y, m));
}
veskPoint *veskAppendPointZMToDynamicLine(veskDynamicLine *line, double x, double y, double z, double m) {
  return append(line, veskAllocPointXYZM(x, y, z, m));
}
veskPoint *veskPrependPointToDynamicLine(veskDynamicLine *line, double x, double y) {
  return prepend(line, veskAllocPoint(x, y));
}
veskPoint *veskPrependPointZToDynamicLine(veskDynamicLine *line, double x, double y, double z) {
  return prepend(line, veskAllocPointXYZ(x, y, z));
}
veskPoint *veskPrependPointMToDynamicLine(veskDynamicLine *line, double x, double y, double m) {
  return prepend(line, veskAllocPointXYM(x, y, m));
}
veskPoint *veskPrependPointZMToDynamicLine(veskDynamicLine *line, double x, double y, double z, double m) {
  return prepend(line, veskAllocPointXYZM(x, y, z, m));
}

// Puts a new XY point right behind `point`, which must belong to `line`. If the allocation fails
// the list is unchanged.
veskPoint *veskDynamicLineInsertAfter(veskDynamicLine *line, veskPoint *point, double x, double y) {
  veskPoint *p = veskAllocPoint(x, y);
  if (p == nullptr) return nullptr;
  p->Prev = point;
  p->Next = point->Next;
  // The old successor is reached through point->Next, so it must be relinked before that field is
  // overwritten below.
  if (point->Next != nullptr) point->Next->Prev = p;
  point->Next = p;
  if (point == line->Last) line->Last = p;
  return p;
}

// Counterpart of the insert after: here First, not Last, moves when `point` was at the end
// concerned.
veskPoint *veskDynamicLineInsertBefore(veskDynamicLine *line, veskPoint *point, double x, double y) {
  veskPoint *p = veskAllocPoint(x, y);
  if (p == nullptr) return nullptr;
  p->Next = point;
  p->Prev = point->Prev;
  if (point->Prev != nullptr) point->Prev->Next = p;
  point->Prev = p;
  if (point == line->First) line->First = p;
  return p;
}

// Unlinks `point` from both neighbours, moves First and Last off it, then frees it, so the
// caller's pointer is dead on return. Deleting the sole point leaves First and Last both null, a
// valid empty line.
void veskDynamicLineDeletePoint(veskDynamicLine *line, veskPoint *point) {
  if (point->Prev != nullptr) point->Prev->Next = point->Next;
  if (point->Next != nullptr) point->Next->Prev = point->Prev;
  if (point == line->First) line->First = point->Next;
  if (point == line->Last) line->Last = point->Prev;
  veskFreePoint(point);
}

// Returns the first match from the front. The comparison is exact, without tolerance, and ignores
// Z and M; a NaN coordinate never matches.
veskPoint *veskDynamicLineFindByCoords(veskDynamicLine *line, double x, double y) {
  for (veskPoint *p = line->First; p != nullptr; p = p->Next) {
    if (p->X == x && p->Y == y) return p;
  }
  return nullptr;
}

// Positions count from 0, so pos 2 is the third point. The list is walked from First, and a
// position past the end gives null.
veskPoint *veskDynamicLineFindByPos(veskDynamicLine *line, int pos) {
  if (pos < 0) return nullptr;
  int i = 0;
  for (veskPoint *p = line->First; p != nullptr; p = p->Next, i++) {
    if (i == pos) return p;
  }
  return nullptr;
}

// Reads `points` interleaved x, y pairs. A count of zero or less gives an empty line and leaves
// coords unread.
veskDynamicLine *veskCreateDynamicLine(const double *coords, int points) {
  veskDynamicLine *line = newLine();
  if (line == nullptr) return nullptr;
  for (int i = 0; i < points; i++) {
    // The index is widened before doubling, because 2 * i could overflow an int for large counts.
    if (veskAppendPointToDynamicLine(line, coords[2 * static_cast<long long>(i)],
                                     coords[2 * static_cast<long long>(i) + 1]) == nullptr)
      return failed(line);
  }
  return line;
}

// The copy shares no points with the source, so either can be freed or edited alone. It carries X
// and Y.
veskDynamicLine *veskCloneDynamicLine(const veskDynamicLine *line) {
  veskDynamicLine *out = newLine();
  if (out == nullptr) return nullptr;
  if (!copyRange(out, line->First, nullptr)) return failed(out);
  return out;
}

veskDynamicLine *veskReverseDynamicLine(const veskDynamicLine *line) {
  veskDynamicLine *out = newLine();
  if (out == nullptr) return nullptr;
  // Walks the Prev links from Last, so it depends on the inserts and splits keeping Prev right as
  // well as Next.
  for (const veskPoint *p = line->Last; p != nullptr; p = p->Prev) {
    if (veskAppendPointToDynamicLine(out, p->X, p->Y) == nullptr) return failed(out);
  }
  return out;
}

// Moves the points ahead of `point` into a new line, without copying; `line` keeps `point` and
// what follows. Splitting A B C before B returns A and leaves B C.
veskDynamicLine *veskDynamicLineSplitBefore(veskDynamicLine *line, veskPoint *point) {
  // The first point has nothing before it: the split would leave an empty line whose
  // pointers still reach into this one.
  if (point->Prev == nullptr) return nullptr;
  veskDynamicLine *out = newLine();
  if (out == nullptr) return nullptr;
  out->First = line->First;
  out->Last = point->Prev;
  // The neighbour's link is cut while point->Prev still leads to it; clearing point->Prev first
  // would lose the way there.
  point->Prev->Next = nullptr;
  line->First = point;
  point->Prev = nullptr;
  return out;
}

// Moves the points behind `point` into the returned line. Splitting A B C after B returns C and
// leaves A B. Null for the last point, which has nothing behind it.
veskDynamicLine *veskDynamicLineSplitAfter(veskDynamicLine *line, veskPoint *point) {
  if (point->Next == nullptr) return nullptr;
  veskDynamicLine *out = newLine();
  if (out == nullptr) return nullptr;
  out->First = point->Next;
  // The old end must be taken before line->Last is set back to `point`.
  out->Last = line->Last;
  point->Next->Prev = nullptr;
  line->Last = point;
  point->Next = nullptr;
  return out;
}

// Builds a new line and leaves both inputs as they were, unlike the splits. With line A B C, point
// B and other X Y the result is A B X Y C.
veskDynamicLine *veskDynamicLineJoinAfter(const veskDynamicLine *line, const veskPoint *point,
                                          const veskDynamicLine *other) {
  veskDynamicLine *out = newLine();
  if (out == nullptr) return nullptr;
  // Stopping at point->Next makes the first range include `point`. If `point` is last, that stop
  // is null: the first range runs to the end and the third adds nothing.
  if (!copyRange(out, line->First, point->Next) || !copyRange(out, other->First, nullptr) ||
      !copyRange(out, point->Next, nullptr))
    return failed(out);
  return out;
}

veskDynamicLine *veskDynamicLineJoinBefore(const veskDynamicLine *line, const veskPoint *point,
                                           const veskDynamicLine *other) {
  veskDynamicLine *out = newLine();
  if (out == nullptr) return nullptr;
  // `point` itself is the stop, so it is left out of the first range and opens the third: A B C
  // joined before B with X Y gives A X Y B C.
  if (!copyRange(out, line->First, point) || !copyRange(out, other->First, nullptr) || !copyRange(out, point, nullptr))
    return failed(out);
  return out;
}

}  // extern "C"
