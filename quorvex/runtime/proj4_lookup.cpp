// The PROJ.4 definition of an SRID, from spatial_ref_sys, and its memo for one statement.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "quorvex/runtime/runtime.h"
#include "quorvex/runtime/srs_memo.hpp"
#include "quorvex/runtime/text_copy.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/runtime_internal.h"

void quorvex::lookupProj4Text(sqlite3 *db, int srid, char **proj4text) {
  if (proj4text == nullptr) return;
  *proj4text = nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT proj4text FROM spatial_ref_sys WHERE srid = ?", -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("unknown SRID: %d\t<%s>\n", srid, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_bind_int(stmt, 1, srid);
  char *result = nullptr;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char *text = sqlite3_column_text(stmt, 0);
    if (text == nullptr) continue;
    size_t len = static_cast<size_t>(sqlite3_column_bytes(stmt, 0));
    char *copy = quorvex::copyText(reinterpret_cast<const char *>(text), len);
    if (copy == nullptr) continue;
    // The last row that has a text wins; earlier copies are released.
    std::free(result);
    result = copy;
  }
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("unknown SRID: %d\t<%s>\n", srid, sqlite3_errmsg(db));
    std::free(result);
    result = nullptr;
  } else if (result == nullptr) {
    quorvex::logMessage("unknown SRID: %d\n", srid);
  }
  sqlite3_finalize(stmt);
  *proj4text = result;
}

namespace quorvex {

namespace {
// A statement over rows of many reference systems remembers the first ones only, so that a
// lookup stays a short scan.
constexpr size_t kMemoEntries = 32;
}  // namespace

StatementSrs::StatementSrs(sqlite3_context *ctx, int anchor)
    : ctx_(ctx), anchor_(anchor), memo_(static_cast<Memo *>(sqlite3_get_auxdata(ctx, anchor))), owned_(false) {
  if (memo_ == nullptr) {
    memo_ = new (std::nothrow) Memo();
    owned_ = memo_ != nullptr;
  }
}

StatementSrs::~StatementSrs() {
  // SQLite may release the memo at once (an argument that is not constant): it is handed over
  // last, when nothing here uses it any more.
  if (owned_) sqlite3_set_auxdata(ctx_, anchor_, memo_, release);
}

void StatementSrs::release(void *memo) { delete static_cast<Memo *>(memo); }

const char *StatementSrs::proj4(int srid) {
  if (memo_ != nullptr) {
    for (const Entry &e : memo_->entries) {
      if (e.srid != srid) continue;
      if (e.found) return e.text.c_str();
      quorvex::logMessage("unknown SRID: %d\n", srid);
      return nullptr;
    }
  }
  // A table that cannot be read is not remembered: the next row asks again.
  sqlite3 *db = sqlite3_context_db_handle(ctx_);
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT proj4text FROM spatial_ref_sys WHERE srid = ?", -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("unknown SRID: %d\t<%s>\n", srid, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return nullptr;
  }
  sqlite3_bind_int(stmt, 1, srid);
  Entry entry{srid, false, {}};
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char *text = sqlite3_column_text(stmt, 0);
    if (text == nullptr) continue;
    // The last row that has a text wins.
    entry.text.assign(reinterpret_cast<const char *>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    entry.found = true;
  }
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("unknown SRID: %d\t<%s>\n", srid, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return nullptr;
  }
  sqlite3_finalize(stmt);
  if (!entry.found) quorvex::logMessage("unknown SRID: %d\n", srid);
  if (memo_ == nullptr || memo_->entries.size() >= kMemoEntries) {
    // No memo, or a full one: answer from a copy that lives in this object.
    if (!entry.found) return nullptr;
    scratch_.push_front(std::move(entry.text));
    return scratch_.front().c_str();
  }
  memo_->entries.push_back(std::move(entry));
  const Entry &kept = memo_->entries.back();
  return kept.found ? kept.text.c_str() : nullptr;
}

}  // namespace quorvex
