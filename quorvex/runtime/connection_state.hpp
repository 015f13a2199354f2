// The part of a connection cache that the C layout leaves opaque: state that belongs to one
// connection and lives exactly as long as its cache.
#ifndef QUORVEX_RUNTIME_CONNECTION_STATE_HPP
#define QUORVEX_RUNTIME_CONNECTION_STATE_HPP

#include <proj.h>

#include <string>

#include "quorvex/runtime/connection_cache.h"

namespace quorvex {

// The last (source, target) reprojection of a PROJ context, so that a per-row Transform does
// not rebuild PROJ objects.
struct CachedOperation {
  std::string from;
  std::string to;
  PJ *operation = nullptr;  // normalised: longitude, latitude in degrees for geographic systems
};

}  // namespace quorvex

struct QuorvexConnectionState {
  // The connection's last GEOS error, warning and auxiliary error; malloc'ed, or NULL.
  char *errorText = nullptr;
  char *warningText = nullptr;
  char *auxErrorText = nullptr;
  quorvex::CachedOperation transform;  // built with the cache's PROJ context
};

#endif
