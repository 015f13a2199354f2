// The text an exception is reported with (internal): std::bad_alloc is running out of memory,
// any other exception reads as its own what(), and one that is no std::exception as
// kUnknownError; never the other way round.
#ifndef QUORVEX_RUNTIME_EXCEPTION_TEXT_H
#define QUORVEX_RUNTIME_EXCEPTION_TEXT_H

namespace quorvex {

// The text an exception that is no std::exception is reported with.
inline constexpr char kUnknownError[] = "unknown error";

// The text of the exception being handled (call it inside a catch block only; the text lives
// as long as that block): outOfMemory for std::bad_alloc, what() of any other std::exception,
// kUnknownError for anything else.
const char *handledExceptionText(const char *outOfMemory) noexcept;

}  // namespace quorvex

#endif
