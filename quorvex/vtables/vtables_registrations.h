// Internal: the registration functions of this folder's virtual-table modules, each one row of
// the module table of the SQL surface (kModules in quorvex/sql_surface.cpp).
#ifndef QUORVEX_VTABLES_VTABLES_REGISTRATIONS_H
#define QUORVEX_VTABLES_VTABLES_REGISTRATIONS_H

#include <sqlite3.h>

#include "quorvex/runtime/runtime.h"

namespace quorvex {
int VirtualShapeModuleInit(sqlite3 *db);
int VirtualDbfModuleInit(sqlite3 *db);
int VirtualTextModuleInit(sqlite3 *db);
int VirtualXLModuleInit(sqlite3 *db);
int VirtualNetworkModuleInit(sqlite3 *db);
int MbrCacheModuleInit(sqlite3 *db);
int VirtualFDOModuleInit(sqlite3 *db);
int VirtualBBoxModuleInit(sqlite3 *db, ConnectionCache *cache);
int VirtualGPKGModuleInit(sqlite3 *db);
}  // namespace quorvex

#endif
