// Internal: the SQL functions of this folder, declared once and listed in the rows that register
// them. To add a function: declare its callback here, give it a row in the right list, define it.
#ifndef QUORVEX_SRS_SRS_REGISTRATIONS_H
#define QUORVEX_SRS_SRS_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::srs {

// EPSG definitions into spatial_ref_sys
void fnct_InsertEpsgSrid(sqlite3_context *context, int argc, sqlite3_value **argv);

// The rows, in their own namespace so that the short column markers stay here.
namespace rows {
using namespace quorvex::registration;

// EPSG definitions into spatial_ref_sys.
inline constexpr SqlRegistration kSqlRows[] = {
    {"InsertEpsgSrid", 1, fnct_InsertEpsgSrid, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
};

}  // namespace rows
}  // namespace quorvex::srs

#endif
