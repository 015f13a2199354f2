// Internal: a block of registration rows as SQLite is handed it. A topic file writes its rows
// beside its callbacks and publishes them as one SqlRowBlock:
//
//   constexpr SqlRegistration kRows[] = {
//       scalarRow("AsText", 1, fnct_AsText, INNOCUOUS),
//       aggregateRow("Extent", 1, fnct_Extent_step, fnct_Extent_final, INNOCUOUS),
//   };
//   constinit const SqlRowBlock kTextOutputRows = rowBlock<kRows>(SqlProvider::SqlFunctions);
//
// Every row is registered through a wrapper made for it at compile time, so the callback keeps
// its own user data: the wrapper records the name the call was made by (calledName), answers
// an error once the host released the cache of a row that carries it, and runs a direct-only
// row (the relaxed group always is) only for a statement of the application, since SQLite
// itself does not keep such a function out of CHECK constraints. No exception leaves a
// wrapper: std::bad_alloc answers SQLite's out-of-memory error, any other exception the
// error "<Name>() error: <its text>" ("unknown error" for one that is no std::exception).
#ifndef QUORVEX_RUNTIME_REGISTRY_ROWS_HPP
#define QUORVEX_RUNTIME_REGISTRY_ROWS_HPP

#include <array>
#include <cstddef>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/exception_text.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/registry_guard.h"

namespace quorvex {

namespace registry_detail {
class CalledAs {
 public:
  explicit CalledAs(const char *name) : outer_(tCalledName) { tCalledName = name; }
  ~CalledAs() { tCalledName = outer_; }
  CalledAs(const CalledAs &) = delete;
  CalledAs &operator=(const CalledAs &) = delete;

 private:
  const char *outer_;
};

inline bool cacheReleased(sqlite3_context *context, const char *name) {
  if (quorvexCacheIsValid(static_cast<const ConnectionCache *>(sqlite3_user_data(context)))) return false;
  char *msg = sqlite3_mprintf("%s() error: the connection cache was released", name);
  sqlite3_result_error(context, msg != nullptr ? msg : "the connection cache was released", -1);
  sqlite3_free(msg);
  return true;
}

constexpr bool directOnly(const SqlRegistration &r) { return r.relaxedOnly || (r.sqlFlags & SQLITE_DIRECTONLY) != 0; }

// The error of a call to name that failed with what: "<name>() error: <what>".
inline void failedWith(sqlite3_context *context, const char *name, const char *what) {
  char *msg = sqlite3_mprintf("%s() error: %s", name, what);
  if (msg == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_error(context, msg, -1);
  sqlite3_free(msg);
}

// Runs call, which answers through context; what it throws becomes the call's error.
template <typename Call>
void answerCall(sqlite3_context *context, const char *name, Call &&call) noexcept {
  try {
    call();
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception &e) {
    failedWith(context, name, e.what());
  } catch (...) {
    failedWith(context, name, kUnknownError);
  }
}

// What runs before a row's step or scalar callback: false when the call must not go on (its
// error is set). A row with the cache answers an error once the host released the cache
// (quorvex_cleanup_ex): the connection keeps the cache's memory until it lets go of it, so the
// test reads no freed memory.
template <const auto &Rows, size_t I>
bool mayRun(sqlite3_context *context) {
  constexpr const SqlRegistration &r = Rows[I];
  if constexpr (r.withCache)
    if (cacheReleased(context, r.name)) return false;
  if constexpr (directOnly(r))
    if (!calledByApplication(context, r.name, r.argCount)) return false;
  return true;
}

template <const auto &Rows, size_t I, bool Step>
void wrappedScalar(sqlite3_context *context, int argc, sqlite3_value **argv) {
  constexpr const SqlRegistration &r = Rows[I];
  constexpr SqlScalar callback = Step ? r.step : r.scalar;
  const CalledAs as(r.name);
  answerCall(context, r.name, [&] {
    if (!mayRun<Rows, I>(context)) return;
    faultPoint(r.name);
    if constexpr (directOnly(r)) {
      const LibraryWork work;
      callback(context, argc, argv);
    } else {
      callback(context, argc, argv);
    }
  });
}

template <const auto &Rows, size_t I>
void wrappedFinal(sqlite3_context *context) {
  constexpr const SqlRegistration &r = Rows[I];
  const CalledAs as(r.name);
  answerCall(context, r.name, [&] {
    if constexpr (r.withCache)
      if (cacheReleased(context, r.name)) return;
    r.final(context);
    // After the final call, which releases what the steps gathered: SQLite makes that call
    // once only.
    faultPoint(r.name);
  });
}

template <const auto &Rows, size_t I>
constexpr SqlCallbacks callbacksOf() {
  if constexpr (Rows[I].scalar != nullptr)
    return {&wrappedScalar<Rows, I, false>, nullptr, nullptr};
  else
    return {nullptr, &wrappedScalar<Rows, I, true>, &wrappedFinal<Rows, I>};
}

template <const auto &Rows, size_t... I>
constexpr std::array<SqlCallbacks, sizeof...(I)> callbacksOfRows(std::index_sequence<I...>) {
  return {callbacksOf<Rows, I>()...};
}

template <const auto &Rows>
inline constexpr auto kRegistered = callbacksOfRows<Rows>(std::make_index_sequence<std::size(Rows)>());
}  // namespace registry_detail

// The block of a topic file's rows, with the wrappers they are registered with.
template <const auto &Rows>
constexpr SqlRowBlock rowBlock(SqlProvider provider) {
  return {provider, Rows, registry_detail::kRegistered<Rows>};
}

}  // namespace quorvex

#endif
