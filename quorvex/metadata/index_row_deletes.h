// Removal of spatial-index entries for every row deletion of an indexed table, including the
// deletions that conflict handling makes without firing delete triggers.
#pragma once

#include <sqlite3.h>

namespace quorvex::metadata {

// Starts watching the connection's row deletions (SQLite's pre-update hook). The watch is
// handed to SQLite as a module's client data, so that the connection's close releases it
// with releaseIndexDeleteWatch; a newer watch of the same connection takes over from it.
void *newIndexDeleteWatch(sqlite3 *db);
void releaseIndexDeleteWatch(void *watch);

}  // namespace quorvex::metadata
