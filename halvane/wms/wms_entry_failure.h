// What the WMS client's C entries and threads make of an exception that reached them (internal):
// running out of memory (std::bad_alloc) says so; any other exception gives its own text, and
// one that is no std::exception "unknown error". Never a second exception: these run inside a
// catch block of a function that no exception may leave.
#ifndef HALVANE_WMS_WMS_ENTRY_FAILURE_H
#define HALVANE_WMS_WMS_ENTRY_FAILURE_H

#include <exception>
#include <new>

#include "halvane/raster/raster_internal.h"
#include "halvane/wms/wms_internal.h"

namespace hv2wms {

// Whether the exception being handled is std::bad_alloc (call only inside a catch block).
inline bool handling_no_memory() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return true;
  } catch (...) {
    return false;
  }
}

// The exception being handled as the reason in *error (a new text, the caller's to free), as
// the entries with an error output give it; a reason that cannot be copied leaves NULL there.
inline void set_handled_failure(char **error) noexcept {
  if (error == nullptr) return;
  set_error_text(error, failure_text());
}

// For an entry that has no error output (its NULL or -1 says that it failed): an exception
// other than running out of memory, which the result alone would hide, is reported through
// the library's message handler as "<entry>: <text>". Running out of memory is the result's
// plain meaning and says nothing more, as before.
inline void report_handled_failure(const char *entry) noexcept {
  if (handling_no_memory()) return;
  try {
    hv2msg::error("%s: %s\n", entry, failure_text());
  } catch (...) {
    // No memory for the line: the entry's result still says that it failed.
  }
}

}  // namespace hv2wms

#endif
