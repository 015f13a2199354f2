// EXIF tags of a JPEG BLOB: IFD0, the Exif sub-IFD and the GPS sub-IFD as one list. Every
// read stays inside the BLOB; an entry whose value would reach past its end is dropped, and
// each sub-IFD is read once however often it is pointed to.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quorvex/formats/formats.h"

namespace {

int typeSize(int type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
  }
}

struct Reader {
  const unsigned char *blob;
  long long size;
  long long base;
  int little;
  int arch;
  bool has(long long at, long long n) const { return at >= 0 && n >= 0 && at + n <= size; }
  unsigned u16(long long at) const { return static_cast<unsigned short>(veskImport16(blob + at, little, arch)); }
  unsigned u32(long long at) const { return veskImportU32(blob + at, little, arch); }
};

void freeTag(veskExifTag *t) {
  std::free(t->ByteValue);
  std::free(t->StringValue);
  std::free(t->ShortValues);
  std::free(t->LongValues);
  std::free(t->LongRationals1);
  std::free(t->LongRationals2);
  std::free(t->SignedShortValues);
  std::free(t->SignedLongValues);
  std::free(t->SignedLongRationals1);
  std::free(t->SignedLongRationals2);
  std::free(t->FloatValues);
  std::free(t->DoubleValues);
  std::free(t);
}

template <typename T>
T *array(std::size_t n) {
  return static_cast<T *>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
}

// Fills the value store of t from the bytes at p (count values of its type).
bool decodeValues(const Reader &r, veskExifTag *t, long long p) {
  const std::size_t n = t->Count;
  const unsigned char *q = r.blob + p;
  switch (t->Type) {
    case 1:
    case 6:
    case 7:
      if (!(t->ByteValue = array<unsigned char>(n))) return false;
      std::memcpy(t->ByteValue, q, n);
      return true;
    case 2:
      if (!(t->StringValue = array<char>(n + 1))) return false;
      std::memcpy(t->StringValue, q, n);
      t->StringValue[n] = '\0';
      return true;
    case 3:
      if (!(t->ShortValues = array<unsigned short>(n))) return false;
      for (std::size_t i = 0; i < n; i++) t->ShortValues[i] = static_cast<unsigned short>(r.u16(p + 2 * i));
      return true;
    case 4:
      if (!(t->LongValues = array<unsigned int>(n))) return false;
      for (std::size_t i = 0; i < n; i++) t->LongValues[i] = r.u32(p + 4 * i);
      return true;
    case 5:
      if (!(t->LongRationals1 = array<unsigned int>(n)) || !(t->LongRationals2 = array<unsigned int>(n))) return false;
      for (std::size_t i = 0; i < n; i++) {
        t->LongRationals1[i] = r.u32(p + 8 * i);
        t->LongRationals2[i] = r.u32(p + 8 * i + 4);
      }
      return true;
    case 8:
      if (!(t->SignedShortValues = array<short>(n))) return false;
      for (std::size_t i = 0; i < n; i++) t->SignedShortValues[i] = veskImport16(q + 2 * i, r.little, r.arch);
      return true;
    case 9:
      if (!(t->SignedLongValues = array<int>(n))) return false;
      for (std::size_t i = 0; i < n; i++) t->SignedLongValues[i] = veskImport32(q + 4 * i, r.little, r.arch);
      return true;
    case 10:
      if (!(t->SignedLongRationals1 = array<int>(n)) || !(t->SignedLongRationals2 = array<int>(n))) return false;
      for (std::size_t i = 0; i < n; i++) {
        t->SignedLongRationals1[i] = veskImport32(q + 8 * i, r.little, r.arch);
        t->SignedLongRationals2[i] = veskImport32(q + 8 * i + 4, r.little, r.arch);
      }
      return true;
    case 11:
      if (!(t->FloatValues = array<float>(n))) return false;
      for (std::size_t i = 0; i < n; i++) t->FloatValues[i] = veskImportF32(q + 4 * i, r.little, r.arch);
      return true;
    case 12:
      if (!(t->DoubleValues = array<double>(n))) return false;
      for (std::size_t i = 0; i < n; i++) t->DoubleValues[i] = veskImport64(q + 8 * i, r.little, r.arch);
      return true;
    default: return true;
  }
}

void append(veskExifTagList *list, veskExifTag *t) {
  if (list->First == nullptr) list->First = t;
  if (list->Last != nullptr) list->Last->Next = t;
  list->Last = t;
  list->NumTags++;
}

// Reads the IFD at offset (relative to the base) into the list; an IFD that does not fit
// is skipped, an entry whose value does not fit is dropped.
bool readIfd(const Reader &r, veskExifTagList *list, long long offset, char gps) {
  const long long at = r.base + offset;
  if (!r.has(at, 2)) return true;
  const unsigned entries = r.u16(at);
  for (unsigned e = 0; e < entries; e++) {
    const long long p = at + 2 + 12LL * e;
    if (!r.has(p, 12)) break;
    veskExifTag *t = static_cast<veskExifTag *>(std::calloc(1, sizeof(veskExifTag)));
    if (t == nullptr) return false;
    t->Gps = gps;
    t->TagId = static_cast<unsigned short>(r.u16(p));
    t->Type = static_cast<unsigned short>(r.u16(p + 2));
    t->Count = static_cast<unsigned short>(r.u32(p + 4) & 0xffff);
    std::memcpy(t->TagOffset, r.blob + p + 8, 4);
    const long long bytes = static_cast<long long>(t->Count) * typeSize(t->Type);
    long long valueAt = p + 8;
    if (bytes > 4) valueAt = r.base + r.u32(p + 8);
    if (!r.has(valueAt, bytes)) {
      freeTag(t);
      continue;
    }
    if (!decodeValues(r, t, valueAt)) {
      freeTag(t);
      return false;
    }
    append(list, t);
  }
  return true;
}

// Follows every pointer tag with this id. seen holds the offsets of every IFD read so far
// (IFD0 included): an IFD is read once however often it is pointed to. Reading stops once
// the list holds more tags than the BLOB has room for entries of distinct IFDs, which only
// overlapping IFDs of a forged BLOB reach.
bool followPointers(const Reader &r, veskExifTagList *list, unsigned id, char gps, std::vector<unsigned> &seen) {
  const long long cap = r.size / 12 + 16;
  // Tags appended during the walk are visited too, as the walk goes on from the head.
  for (veskExifTag *t = list->First; t != nullptr; t = t->Next) {
    if (t->TagId != id) continue;
    if (list->NumTags > cap) break;
    const unsigned offset = veskImportU32(t->TagOffset, r.little, r.arch);
    bool done = false;
    for (unsigned s : seen)
      if (s == offset) done = true;
    if (done) continue;
    seen.push_back(offset);
    if (!readIfd(r, list, offset, gps)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

void veskExifTagsFree(veskExifTagList *list) {
  if (list == nullptr) return;
  for (veskExifTag *t = list->First; t != nullptr;) {
    veskExifTag *next = t->Next;
    freeTag(t);
    t = next;
  }
  std::free(list->TagsArray);
  std::free(list);
}

veskExifTagList *veskGetExifTags(const unsigned char *blob, int size) {
  if (blob == nullptr || size <= 13 || blob[0] != 0xFF || blob[1] != 0xD8) return nullptr;
  long long m = -1;
  for (long long i = 2; i + 1 < size; i++)
    if (blob[i] == 0xFF && blob[i + 1] == 0xE1) {
      m = i;
      break;
    }
  if (m < 0 || m + 18 > size) return nullptr;
  if (std::memcmp(blob + m + 4, "Exif", 4) != 0 || blob[m + 8] != 0 || blob[m + 9] != 0) return nullptr;
  Reader r{blob, size, m + 10, 0, veskEndianArch()};
  if (blob[m + 10] == 'I' && blob[m + 11] == 'I')
    r.little = 1;
  else if (!(blob[m + 10] == 'M' && blob[m + 11] == 'M'))
    return nullptr;
  const long long length = (static_cast<long long>(blob[m + 2]) << 8) | blob[m + 3];
  if (size < m + length + 4) return nullptr;
  if (r.u16(m + 12) != 42) return nullptr;
  veskExifTagList *list = static_cast<veskExifTagList *>(std::calloc(1, sizeof(veskExifTagList)));
  if (list == nullptr) return nullptr;
  try {
    std::vector<unsigned> seen = {r.u32(m + 14)};
    if (!readIfd(r, list, seen[0], 0) || !followPointers(r, list, 34665, 0, seen) ||
        !followPointers(r, list, 34853, 1, seen)) {
      veskExifTagsFree(list);
      return nullptr;
    }
  } catch (...) {
    veskExifTagsFree(list);
    return nullptr;
  }
  if (list->NumTags > 0) {
    list->TagsArray = static_cast<veskExifTag **>(std::malloc(sizeof(veskExifTag *) * list->NumTags));
    if (list->TagsArray == nullptr) {
      veskExifTagsFree(list);
      return nullptr;
    }
    int i = 0;
    for (veskExifTag *t = list->First; t != nullptr; t = t->Next) list->TagsArray[i++] = t;
  }
  return list;
}

int veskGetExifTagsCount(const veskExifTagList *list) { return list == nullptr ? 0 : list->NumTags; }

veskExifTag *veskGetExifTagByPos(const veskExifTagList *list, int pos) {
  if (list == nullptr || pos < 0 || pos >= list->NumTags) return nullptr;
  return list->TagsArray[pos];
}

}  // extern "C"
