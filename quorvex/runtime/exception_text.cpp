// What an exception reads as (see exception_text.h).
#include "quorvex/runtime/exception_text.h"

#include <exception>
#include <new>

namespace quorvex {

const char *handledExceptionText(const char *outOfMemory) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return outOfMemory;
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return kUnknownError;
  }
}

}  // namespace quorvex
