// Internal: the blocks of registration rows of this folder. Each topic file writes its rows
// beside its callbacks (quorvex/runtime/registry_rows.hpp); quorvex/sql_surface.cpp registers
// the blocks in order. A new function is a row in its topic file's block.
#ifndef QUORVEX_XML_XML_REGISTRATIONS_H
#define QUORVEX_XML_XML_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::xml {

extern const SqlRowBlock kXmlFilesBlock;  // xb_sql.cpp
extern const SqlRowBlock kXmlBlobBlock;   // xb_sql.cpp

}  // namespace quorvex::xml

// The virtual-table module of this folder.
namespace quorvex {
int VirtualXPathModuleInit(sqlite3 *db, ConnectionCache *cache);
}  // namespace quorvex

#endif
