// Internal: the SQL functions of this folder, declared once and listed in the rows that register
// them. To add a function: declare its callback here, give it a row in the right list, define it.
#ifndef QUORVEX_ENCODINGS_ENCODINGS_REGISTRATIONS_H
#define QUORVEX_ENCODINGS_ENCODINGS_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::encodings {

// GeoPackage binary geometry
void fnct_ToGPB(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromGPB(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValidGPB(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GPKG_IsAssignable(sqlite3_context *context, int argc, sqlite3_value **argv);

// The rows, in their own namespace so that the short column markers stay here.
namespace rows {
using namespace quorvex::registration;

// GeoPackage binary geometry.
inline constexpr SqlRegistration kGeoPackageBinaryRows[] = {
    {"AsGPB", 1, fnct_ToGPB, nullptr, nullptr, N, S, SqlProvider::GeoPackageBinary, INNOCUOUS},
    {"GeomFromGPB", 1, fnct_GeomFromGPB, nullptr, nullptr, N, S, SqlProvider::GeoPackageBinary, INNOCUOUS},
    {"IsValidGPB", 1, fnct_IsValidGPB, nullptr, nullptr, N, S, SqlProvider::GeoPackageBinary, INNOCUOUS},
    {"GPKG_IsAssignable", 2, fnct_GPKG_IsAssignable, nullptr, nullptr, N, S, SqlProvider::GeoPackageBinary, INNOCUOUS},
};

}  // namespace rows
}  // namespace quorvex::encodings

#endif
