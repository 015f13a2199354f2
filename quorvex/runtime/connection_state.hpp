// The part of a connection cache that the C layout leaves opaque: state that belongs to one
// connection and lives exactly as long as its cache.
#ifndef QUORVEX_RUNTIME_CONNECTION_STATE_HPP
#define QUORVEX_RUNTIME_CONNECTION_STATE_HPP

#include <proj.h>

#include <string>

#include "quorvex/runtime/connection_cache.h"

namespace quorvex {

// A (source, target) reprojection of a PROJ context, kept so that a per-row Transform does not
// rebuild PROJ objects.
struct CachedOperation {
  std::string from;
  std::string to;
  PJ *operation = nullptr;  // normalised: longitude, latitude in degrees for geographic systems
};

// The last few reprojections of a PROJ context, replaced in turn: a statement that reprojects
// into two systems keeps both.
struct OperationCache {
  static constexpr int kSize = 4;
  CachedOperation entries[kSize];
  int next = 0;  // the entry that the next new operation replaces
};

// What the direct-only guard remembers of the connection (quorvex/runtime/registry_guard.cpp
// makes and releases it).
struct GuardMemo;

}  // namespace quorvex

struct QuorvexConnectionState {
  // The connection's last GEOS error, warning and auxiliary error; malloc'ed, or NULL.
  char *errorText = nullptr;
  char *warningText = nullptr;
  char *auxErrorText = nullptr;
  quorvex::OperationCache transform;  // built with the cache's PROJ context
  quorvex::GuardMemo *guard = nullptr;
};

#endif
