// How a virtual-table module of Quorvex answers SQLite whatever its code throws (internal): the
// sqlite3_module built from a class's static callbacks, each wrapped so that no exception
// leaves it. Running out of memory (std::bad_alloc) answers SQLITE_NOMEM, never another error;
// any other exception answers SQLITE_ERROR with its own text as the table's error message
// (zErrMsg, or the *pzErr of xCreate and xConnect); one that is no std::exception reads
// "unknown error". Every module of the library stands on it, whichever folder holds it.
#ifndef QUORVEX_RUNTIME_MODULE_CALLBACKS_HPP
#define QUORVEX_RUNTIME_MODULE_CALLBACKS_HPP

#include <sqlite3.h>

#include <exception>
#include <new>
#include <utility>

#include "quorvex/runtime/exception_text.h"
#include "quorvex/runtime/registry.h"

namespace quorvex {

namespace module_detail {
// The text (from sqlite3_mprintf) of the exception that the innermost answerOf of this thread
// turned into SQLITE_ERROR, until the callback of the module table around it (moduleOf)
// makes it the table's error message.
inline thread_local char *tFailure = nullptr;

// Keeps text as the failure: SQLITE_ERROR, or SQLITE_NOMEM when the text cannot be kept.
int keepFailure(const char *text) noexcept;

// Runs body after the fault point of where; what it throws becomes its answer.
template <typename Body>
int guarded(const char *where, Body &&body) noexcept {
  try {
    faultPoint(where);
    return body();
  } catch (const std::bad_alloc &) {
    return SQLITE_NOMEM;
  } catch (const std::exception &e) {
    return keepFailure(e.what());
  } catch (...) {
    return keepFailure(kUnknownError);
  }
}
}  // namespace module_detail

// Runs body (an int of SQLite's codes) of a module callback: std::bad_alloc answers
// SQLITE_NOMEM; any other exception SQLITE_ERROR, its text becoming the table's error message
// when the callback returns (through the module table of moduleOf).
template <typename Body>
int answerOf(Body &&body) noexcept {
  return module_detail::guarded("module", std::forward<Body>(body));
}

// Whether an SQLite result code says that memory ran out.
inline bool outOfMemory(int rc) { return (rc & 0xFF) == SQLITE_NOMEM; }

// The xBegin/xSync/xCommit/xRollback of a table that keeps no transaction of its own.
int noTransaction(sqlite3_vtab *);
// xUpdate of a read-only table.
int refuseUpdate(sqlite3_vtab *, int, sqlite3_value **, sqlite3_int64 *);

namespace module_detail {
// Where the error message of a failed callback goes: the table's (xBestIndex, xOpen, xUpdate and
// the transaction callbacks on the table, xFilter, xNext, xColumn and xRowid on a cursor), or
// *pzErr (xCreate, xConnect).
template <typename... Rest>
char **messageOf(sqlite3_vtab *vtab, Rest...) {
  return &vtab->zErrMsg;
}
template <typename... Rest>
char **messageOf(sqlite3_vtab_cursor *cursor, Rest...) {
  return &cursor->pVtab->zErrMsg;
}
inline char **messageOf(sqlite3 *, void *, int, const char *const *, sqlite3_vtab **, char **pzErr) { return pzErr; }

// The failure kept while a callback ran becomes its message (in place of any other) when the
// callback answers SQLITE_ERROR; the failure an outer callback of this thread kept stays its own.
class KeptFailure {
 public:
  KeptFailure() noexcept : outer_(tFailure) { tFailure = nullptr; }
  ~KeptFailure() {
    sqlite3_free(tFailure);
    tFailure = outer_;
  }
  KeptFailure(const KeptFailure &) = delete;
  KeptFailure &operator=(const KeptFailure &) = delete;
  int answer(int rc, char **message) noexcept {
    if (tFailure != nullptr && rc == SQLITE_ERROR) {
      sqlite3_free(*message);
      *message = tFailure;
      tFailure = nullptr;
    }
    return rc;
  }

 private:
  char *outer_;
};

// A callback F of a module table, named Where, that no exception leaves.
template <const char *Where, auto F>
struct Reported;
template <const char *Where, typename... Args, int (*F)(Args...)>
struct Reported<Where, F> {
  static int call(Args... args) noexcept {
    KeptFailure failure;
    const int rc = guarded(Where, [&] { return F(args...); });
    return failure.answer(rc, messageOf(args...));
  }
};

// The same for a callback whose error message SQLite never reads (xSavepoint, xRelease,
// xRollbackTo): the code alone answers, and a text kept for it is let go.
template <const char *Where, auto F>
struct Quiet;
template <const char *Where, typename... Args, int (*F)(Args...)>
struct Quiet<Where, F> {
  static int call(Args... args) noexcept {
    const KeptFailure failure;
    return guarded(Where, [&] { return F(args...); });
  }
};

inline constexpr char kCreate[] = "xCreate", kConnect[] = "xConnect", kBestIndex[] = "xBestIndex", kOpen[] = "xOpen",
                      kFilter[] = "xFilter", kNext[] = "xNext", kColumn[] = "xColumn", kRowid[] = "xRowid",
                      kUpdate[] = "xUpdate", kBegin[] = "xBegin", kSync[] = "xSync", kCommit[] = "xCommit",
                      kRollback[] = "xRollback", kSavepoint[] = "xSavepoint", kRelease[] = "xRelease",
                      kRollbackTo[] = "xRollbackTo";

}  // namespace module_detail

// The module table from the static callbacks of C: create, bestIndex, disconnect, open, close,
// filter, next, eof, column and rowid; where C has them connect (else create serves), destroy
// (else disconnect serves), update (else every change is refused), begin, sync, commit and
// rollback (else they do nothing), and savepoint, release and rollbackTo (iVersion 2 then,
// else 1). Every callback that answers a code answers what an exception leaving C's callback
// means (answerOf), with the exception's text as the message where SQLite reads one.
template <typename C>
constexpr sqlite3_module moduleOf() {
  namespace d = module_detail;
  sqlite3_module m{};
  m.iVersion = 1;
  m.xCreate = d::Reported<d::kCreate, C::create>::call;
  m.xConnect = d::Reported<d::kConnect, C::create>::call;
  if constexpr (requires { C::connect; }) m.xConnect = d::Reported<d::kConnect, C::connect>::call;
  m.xBestIndex = d::Reported<d::kBestIndex, C::bestIndex>::call;
  m.xDisconnect = m.xDestroy = C::disconnect;
  if constexpr (requires { C::destroy; }) m.xDestroy = C::destroy;
  m.xOpen = d::Reported<d::kOpen, C::open>::call;
  m.xClose = C::close;
  m.xFilter = d::Reported<d::kFilter, C::filter>::call;
  m.xNext = d::Reported<d::kNext, C::next>::call;
  m.xEof = C::eof;
  m.xColumn = d::Reported<d::kColumn, C::column>::call;
  m.xRowid = d::Reported<d::kRowid, C::rowid>::call;
  m.xUpdate = refuseUpdate;
  if constexpr (requires { C::update; }) m.xUpdate = d::Reported<d::kUpdate, C::update>::call;
  m.xBegin = m.xSync = m.xCommit = m.xRollback = noTransaction;
  if constexpr (requires { C::begin; }) m.xBegin = d::Reported<d::kBegin, C::begin>::call;
  if constexpr (requires { C::sync; }) m.xSync = d::Reported<d::kSync, C::sync>::call;
  if constexpr (requires { C::commit; }) m.xCommit = d::Reported<d::kCommit, C::commit>::call;
  if constexpr (requires { C::rollback; }) m.xRollback = d::Reported<d::kRollback, C::rollback>::call;
  if constexpr (requires { C::savepoint; }) {
    m.iVersion = 2;
    m.xSavepoint = d::Quiet<d::kSavepoint, C::savepoint>::call;
    m.xRelease = d::Quiet<d::kRelease, C::release>::call;
    m.xRollbackTo = d::Quiet<d::kRollbackTo, C::rollbackTo>::call;
  }
  return m;
}

}  // namespace quorvex

#endif
