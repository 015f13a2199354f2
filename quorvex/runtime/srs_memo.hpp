// The PROJ.4 definitions that one SQL statement looks up row after row, fetched once per
// statement: kept as SQLite's auxiliary data of a constant argument of the calling function,
// which SQLite drops when the argument's value changes and when the statement is reset or
// finalized. Without a constant argument every lookup reads spatial_ref_sys afresh.
#ifndef QUORVEX_RUNTIME_SRS_MEMO_HPP
#define QUORVEX_RUNTIME_SRS_MEMO_HPP

#include <sqlite3.h>

#include <deque>
#include <forward_list>
#include <string>

namespace quorvex {

class StatementSrs {
 public:
  // anchor: the index of a constant argument of the function called through ctx.
  StatementSrs(sqlite3_context *ctx, int anchor);
  ~StatementSrs();
  StatementSrs(const StatementSrs &) = delete;
  StatementSrs &operator=(const StatementSrs &) = delete;

  // The definition of srid, valid while this object lives; NULL (with lookupProj4Text's
  // message written, every time) when spatial_ref_sys has none or cannot be read.
  const char *proj4(int srid);

 private:
  struct Entry {
    int srid;
    bool found;
    std::string text;
  };
  struct Memo {
    std::deque<Entry> entries;  // a deque: answers already given stay where they are
  };
  static void release(void *memo);

  sqlite3_context *ctx_;
  int anchor_;
  Memo *memo_;
  bool owned_;  // made by this call: handed to SQLite when done
  // The answers when no memo could be had: a list, which unlike a deque allocates nothing until
  // used, since one of these objects is made for every row.
  std::forward_list<std::string> scratch_;
};

}  // namespace quorvex

#endif
