// How deep the virtual tables of one connection are inside each other's reads (internal).
// A module that runs SQL on another table (a scan, a lookup, a write) holds a ModuleReentry for
// as long as that SQL runs. A stored schema can make the other table reach the module again (a
// view named like the index table, a wrapped table that is a view over the wrapper): each turn
// of such a circle nests one level deeper on the same thread, and past kMaxModuleDepth levels
// the module answers with an error instead of recursing until the stack is gone.
#ifndef QUORVEX_RUNTIME_MODULE_REENTRY_HPP
#define QUORVEX_RUNTIME_MODULE_REENTRY_HPP

#include <sqlite3.h>

namespace quorvex {

// Nested module reads one connection allows; far beyond any plain use (a spatial-index query
// inside a wrapper's scan is two).
constexpr int kMaxModuleDepth = 16;

class ModuleReentry {
 public:
  explicit ModuleReentry(sqlite3 *db) {
    Slot *free = nullptr;
    for (Slot &s : slots()) {
      if (s.db == db) {
        slot_ = &s;
        break;
      }
      if (free == nullptr && s.db == nullptr) free = &s;
    }
    if (slot_ == nullptr) slot_ = free;
    if (slot_ == nullptr) {
      // More connections nested inside each other on one thread than there are slots: no
      // plain use gets here, so refuse.
      tooDeep_ = true;
      return;
    }
    slot_->db = db;
    slot_->depth++;
    tooDeep_ = slot_->depth > kMaxModuleDepth;
  }
  ~ModuleReentry() {
    if (slot_ == nullptr) return;
    if (--slot_->depth == 0) slot_->db = nullptr;
  }
  ModuleReentry(const ModuleReentry &) = delete;
  ModuleReentry &operator=(const ModuleReentry &) = delete;

  // True when this read nests deeper than the connection allows: do not run it.
  bool tooDeep() const { return tooDeep_; }
  // The error a module hands back then (to sqlite3_vtab::zErrMsg or xCreate's message).
  static char *message(const char *module) {
    return sqlite3_mprintf("[%s module] a table it reads leads back to it (more than %d nested reads)", module,
                           kMaxModuleDepth);
  }

 private:
  struct Slot {
    sqlite3 *db = nullptr;
    int depth = 0;
  };
  struct Slots {
    Slot items[8];
    Slot *begin() { return items; }
    Slot *end() { return items + 8; }
  };
  // Per thread: the reads nest on the stack of the thread that runs them.
  static Slots &slots() {
    static thread_local Slots s;
    return s;
  }

  Slot *slot_ = nullptr;
  bool tooDeep_ = false;
};

}  // namespace quorvex

#endif
