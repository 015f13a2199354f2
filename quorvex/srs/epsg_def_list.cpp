// The definition list: nodes appended at the tail, texts assembled from pieces.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "quorvex/srs/srs_internal.h"
#include "quorvex/runtime/text_copy.h"

namespace quorvex::srs {
namespace {

// Owns the memory of the definition list: nodes are made whole with their names, linked at the
// tail, then given their two long texts piece by piece. Each allocation goes through one
// replaceable function, and a failure adds to a count kept per thread. A long fill can therefore
// ignore single results, provided the count is reset before it and read after it on the same
// thread.
thread_local unsigned failures = 0;
// Shared by all threads; null means malloc. A replacement must return memory that std::free
// accepts, since everything here is released that way.
std::atomic<Allocator> allocator{nullptr};

void *allocate(size_t size) {
  Allocator a = allocator.load(std::memory_order_acquire);
  void *p = a ? a(size) : std::malloc(size);
  if (!p) noteAllocationFailure();
  return p;
}

// Only zero or non-zero matters in the index: later pieces are joined in call order. "+lat_0=" at
// 0 and "52" at 1 give "+lat_0=52".
void addPiece(char **text, int index, const char *piece) {
  if (index == 0) {
    // Piece 0 is given once per text; a repeated one replaces what was there.
    std::free(*text);
    *text = quorvex::copyText(piece, allocate);
    return;
  }
  // Piece 0 is missing or an earlier join failed; that failure is already counted.
  if (!*text) return;
  size_t oldLen = std::strlen(*text);
  size_t pieceLen = std::strlen(piece);
  char *joined = static_cast<char *>(allocate(oldLen + pieceLen + 1));
  if (!joined) {
    // A text with a piece missing from its middle must not pass for whole: drop it, so
    // the later pieces are dropped too and the node is seen as incomplete.
    std::free(*text);
    *text = nullptr;
    return;
  }
  std::memcpy(joined, *text, oldLen);
  std::memcpy(joined + oldLen, piece, pieceLen + 1);
  std::free(*text);
  *text = joined;
}

}  // namespace

void resetAllocationFailures() { failures = 0; }
unsigned allocationFailures() { return failures; }
void noteAllocationFailure() { ++failures; }
void setAllocator(Allocator a) { allocator.store(a, std::memory_order_release); }

}  // namespace quorvex::srs

using namespace quorvex::srs;

epsg_def *quorvex::add_epsg_def(SrsFilter filter, epsg_def **first, epsg_def **last, int srid, const char *auth_name,
                                int auth_srid, const char *ref_sys_name) {
  if (filter == SRS_FILTER_NONE) return nullptr;
  // Any filter other than the named values is itself the one SRID wanted.
  if (filter != SRS_FILTER_ANY && filter != SRS_FILTER_WGS84_ONLY && srid != filter) return nullptr;
  auto *node = static_cast<epsg_def *>(allocate(sizeof(epsg_def)));
  if (!node) return nullptr;
  node->srid = srid;
  node->auth_srid = auth_srid;
  // All four texts must be null before the first copy, because a failed copy sends the half-built
  // node to free_epsg_def.
  node->auth_name = nullptr;
  node->ref_sys_name = nullptr;
  node->proj4text = nullptr;
  node->srs_wkt = nullptr;
  node->next = nullptr;
  if (auth_name && *auth_name) {
    node->auth_name = quorvex::copyText(auth_name, allocate);
    if (!node->auth_name) {
      quorvex::free_epsg_def(node);
      return nullptr;
    }
  }
  if (ref_sys_name && *ref_sys_name) {
    node->ref_sys_name = quorvex::copyText(ref_sys_name, allocate);
    if (!node->ref_sys_name) {
      quorvex::free_epsg_def(node);
      return nullptr;
    }
  }
  // Linking comes after the names are copied, so a failed node never reaches the list.
  if (!*first) *first = node;
  if (*last) (*last)->next = node;
  *last = node;
  return node;
}

// A null node is the normal result for a filtered row, so fillers call this without testing.
void quorvex::add_proj4text(epsg_def *node, int index, const char *piece) {
  if (node && piece) addPiece(&node->proj4text, index, piece);
}

void quorvex::add_srs_wkt(epsg_def *node, int index, const char *piece) {
  if (node && piece) addPiece(&node->srs_wkt, index, piece);
}

void quorvex::free_epsg_def(epsg_def *node) {
  if (!node) return;
  std::free(node->auth_name);
  std::free(node->ref_sys_name);
  std::free(node->proj4text);
  std::free(node->srs_wkt);
  std::free(node);
}

void quorvex::free_epsg(epsg_def *first) {
  while (first) {
    epsg_def *next = first->next;
    quorvex::free_epsg_def(first);
    first = next;
  }
}
