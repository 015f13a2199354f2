// The SQL function InsertEpsgSrid(srid): an INTEGER argument goes to insert_epsg_srid
// unchanged; anything else answers 0 without a message.
#include "quorvex/srs/srs_registrations.h"
#include "quorvex/srs/srs.h"
#include "quorvex/srs/srs_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::srs;

static void fnct_InsertEpsgSrid(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
    sqlite3_result_int(context, 0);
    return;
  }
  sqlite3_int64 value = sqlite3_value_int64(argv[0]);
  int srid = static_cast<int>(value);
  // A value outside 32 bits names no definition; do not let it wrap onto one.
  if (value != srid) srid = SRS_FILTER_NONE;
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_result_int(context, quorvex::insert_epsg_srid(db, srid) == 1 ? 1 : 0);
}

namespace quorvex::srs {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kInsertEpsgSridRows[] = {
    scalarRow("InsertEpsgSrid", 1, fnct_InsertEpsgSrid, DIRECT),
};

}  // namespace

constinit const SqlRowBlock kInsertEpsgSridBlock = rowBlock<kInsertEpsgSridRows>(SqlProvider::Metadata);
}  // namespace quorvex::srs
