// Value casts, NULL-if-equal, UUIDs and MD5 digests.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/float_to_int.hpp"
#include "quorvex/sql/sql_aggregate.hpp"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Accepts digits, signs, one point and exponent letters; the parser then reads the value.
bool isNumberText(const char *text, double *value) {
  // Signs are counted apart for the parts before and after the exponent letter: "-1.5e+3" has one
  // of each and one point, so it passes and reads as -1500.
  int leadingSigns = 0, expSigns = 0, points = 0;
  bool exponent = false;
  for (const char *p = text; *p != '\0'; p++) {
    char c = *p;
    if (c >= '0' && c <= '9') continue;
    if (c == '+' || c == '-') {
      if (exponent)
        expSigns++;
      else
        leadingSigns++;
    } else if (c == '.') {
      points++;
    } else if (c == 'e' || c == 'E') {
      exponent = true;
    } else {
      // Any other character rejects the whole text, spaces included, so " 12" is not a number
      // here.
      return false;
    }
  }
  if (leadingSigns > 1 || expSigns > 1 || points > 1) return false;
  *value = veskParseNumber(text);
  return true;
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else.
int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Turns pairs of hex digits into bytes. On success the caller owns *out and must release it with
// free; on failure *out and *size are left untouched.
bool hexTextToBlob(const unsigned char *data, int length, unsigned char **out, int *size) {
  if (data == nullptr || length % 2 != 0) return false;
  int n = length / 2;
  // At least one byte is requested because malloc(0) may return null, which would make empty input
  // look like an allocation failure.
  auto *buf = static_cast<unsigned char *>(std::malloc(n > 0 ? n : 1));
  if (buf == nullptr) return false;
  for (int i = 0; i < n; i++) {
    int hi = hexDigit(data[2 * i]);
    int lo = hexDigit(data[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      std::free(buf);
      return false;
    }
    // The first digit is the high half: "4A" gives 4 * 16 + 10 = 74.
    buf[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  *out = buf;
  *size = n;
  return true;
}

// false for a value no 64-bit integer holds (not finite, or beyond the range).
bool roundHalfUp(double x, sqlite3_int64 *out) {
  double f = std::floor(x);
  // Halves go towards positive infinity: 2.5 has floor 2 and becomes 3, while -2.5 has floor -3
  // and becomes -2. Comparing the remainder avoids floor(x + 0.5), where the addition itself can
  // round a value just below 0.5 up to 1.
  if (x - f >= 0.5) f += 1.0;
  return quorvex::sqlfn::truncateToInteger(f, out);
}

// Cuts trailing zeros of a "%1.18f" text, keeping one digit after the point.
void trimFloatText(char *text) {
  size_t len = std::strlen(text);
  // Walks back from the end until a digit 1 to 9 or the point. "12.500000000000000000" becomes
  // "12.5", and the point stops the scan before zeros of the integer part, so 100 keeps both of
  // its own.
  for (size_t i = len - 1; i >= 1; i--) {
    char c = text[i];
    if (c >= '1' && c <= '9') break;
    if (c == '.') {
      // All decimals were zero and are already cut, so one is put back: 3 ends as "3.0". This
      // stays inside the buffer because the format wrote 18 decimals.
      text[i + 1] = '0';
      text[i + 2] = '\0';
      break;
    }
    if (c == '0') text[i] = '\0';
  }
}

}  // namespace

// Integers pass straight through and keep all 64 bits. Floats and numeric text go through a double
// and are rounded, so '2.5' gives 3; BLOBs and NULL give NULL.
static void fnct_CastToInteger(sqlite3_context *ctx, int, sqlite3_value **argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
    case SQLITE_FLOAT:
    case SQLITE_TEXT: {
      double v = 0;
      sqlite3_int64 rounded = 0;
      if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT)
        v = sqlite3_value_double(argv[0]);
      else if (!isNumberText(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), &v))
        return sqlite3_result_null(ctx);
      // Out-of-range values such as 1e30 give NULL rather than being clamped to the largest
      // integer.
      if (!roundHalfUp(v, &rounded)) return sqlite3_result_null(ctx);
      return sqlite3_result_int64(ctx, rounded);
    }
    default: return sqlite3_result_null(ctx);
  }
}

static void fnct_CastToDouble(sqlite3_context *ctx, int, sqlite3_value **argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: return sqlite3_result_double(ctx, static_cast<double>(sqlite3_value_int64(argv[0])));
    case SQLITE_FLOAT: return sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
    // Text must pass isNumberText in full; unlike SQLite's own CAST, '12abc' gives NULL and not
    // 12.
    case SQLITE_TEXT: {
      double v;
      if (isNumberText(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), &v))
        return sqlite3_result_double(ctx, v);
      return sqlite3_result_null(ctx);
    }
    default: return sqlite3_result_null(ctx);
  }
}

static void fnct_CastToText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int type = sqlite3_value_type(argv[0]);
  // Text is returned unchanged before the width is looked at, so a width neither pads it nor can
  // make the result NULL.
  if (type == SQLITE_TEXT) {
    return sqlite3_result_text(ctx, reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                               sqlite3_value_bytes(argv[0]), SQLITE_TRANSIENT);
  }
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return sqlite3_result_null(ctx);
  // Zero or a negative width means no padding.
  int width = 0;
  if (argc == 2 && !readInt(argv[1], &width)) return sqlite3_result_null(ctx);
  if (width > 1000) width = 1000;  // keeps the padded text of a bounded size
  char *text;
  if (type == SQLITE_INTEGER) {
    // For integers the width covers the whole text, sign included: -7 with width 4 gives "-007".
    text = width > 0 ? sqlite3_mprintf("%0*lld", width, static_cast<long long>(sqlite3_value_int64(argv[0])))
                     : sqlite3_mprintf("%lld", static_cast<long long>(sqlite3_value_int64(argv[0])));
  } else {
    // The width counts only what precedes the point; the added 19 covers the point and 18
    // decimals. So 3.5 with width 5 is printed 24 characters wide and trimmed to "00003.5".
    text = width > 0 ? sqlite3_mprintf("%0*.18f", width + 19, sqlite3_value_double(argv[0]))
                     : sqlite3_mprintf("%1.18f", sqlite3_value_double(argv[0]));
    if (text != nullptr) trimFloatText(text);
  }
  if (text == nullptr) return sqlite3_result_error_nomem(ctx);
  // Memory from sqlite3_mprintf must go back through sqlite3_free, not std::free.
  sqlite3_result_text(ctx, text, -1, sqlite3_free);
}

// Copies the bytes of a BLOB or text as they are, or, with a nonzero second argument, reads them
// as hex digits.
static void fnct_CastToBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int isHex = 0;
  if (argc == 2 && !readInt(argv[1], &isHex)) return sqlite3_result_null(ctx);
  int type = sqlite3_value_type(argv[0]);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return sqlite3_result_null(ctx);
  const auto *data = static_cast<const unsigned char *>(type == SQLITE_BLOB ? sqlite3_value_blob(argv[0])
                                                                            : sqlite3_value_text(argv[0]));
  // The length is read after the pointer, since sqlite3_value_text may convert the encoding and so
  // change the byte count.
  int n = sqlite3_value_bytes(argv[0]);
  // SQLite hands out a null pointer for a zero-length BLOB, and a null pointer here would make the
  // result NULL. Passing a non-null one with length 0 keeps it an empty BLOB.
  if (!isHex)
    return sqlite3_result_blob(ctx, data != nullptr ? data : reinterpret_cast<const unsigned char *>(""), n,
                               SQLITE_TRANSIENT);
  unsigned char *out = nullptr;
  int size = 0;
  if (!hexTextToBlob(data, n, &out, &size)) return sqlite3_result_null(ctx);
  sqlite3_result_blob(ctx, out, size, std::free);
}

// Returns the first argument, or NULL when both are equal. Storage types must match first, so 1
// and 1.0 count as different and 1 is returned.
static void fnct_ForceAsNull(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int ta = sqlite3_value_type(argv[0]);
  int tb = sqlite3_value_type(argv[1]);
  if (ta == tb) {
    bool equal = false;
    switch (ta) {
      case SQLITE_INTEGER: equal = sqlite3_value_int64(argv[0]) == sqlite3_value_int64(argv[1]); break;
      case SQLITE_FLOAT: equal = sqlite3_value_double(argv[0]) == sqlite3_value_double(argv[1]); break;
      case SQLITE_TEXT:
        // Text is compared without regard to ASCII case: 'ABC' against 'abc' gives NULL.
        equal = sqlite3_value_bytes(argv[0]) == sqlite3_value_bytes(argv[1]) &&
                strcasecmp(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                           reinterpret_cast<const char *>(sqlite3_value_text(argv[1]))) == 0;
        break;
      case SQLITE_BLOB: {
        int n = sqlite3_value_bytes(argv[0]);
        // The n == 0 test keeps memcmp away from the null pointers of empty BLOBs.
        equal = n == sqlite3_value_bytes(argv[1]) &&
                (n == 0 || std::memcmp(sqlite3_value_blob(argv[0]), sqlite3_value_blob(argv[1]), n) == 0);
        break;
      }
      // Only SQL NULL is left here, and two NULLs give NULL.
      default: equal = true;
    }
    if (equal) return sqlite3_result_null(ctx);
  }
  sqlite3_result_value(ctx, argv[0]);
}

static void fnct_CreateUUID(sqlite3_context *ctx, int, sqlite3_value **) {
  unsigned char rnd[16];
  sqlite3_randomness(16, rnd);
  static const char kHex[] = "0123456789abcdef";
  // 16 bytes make 32 hex digits; with 4 hyphens and the terminator that is 37.
  char uuid[37];
  int k = 0;
  for (int i = 0; i < 16; i++) {
    // i counts bytes, not characters: the hyphens land at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid[k++] = '-';
    uuid[k++] = kHex[rnd[i] >> 4];
    uuid[k++] = kHex[rnd[i] & 0x0F];
  }
  uuid[36] = '\0';
  // Positions 14 and 19 open the third and fourth groups, where a random UUID carries its version
  // and variant. They are overwritten after the loop, which would otherwise fill them with random
  // digits.
  uuid[14] = '4';
  uuid[19] = '8';
  sqlite3_result_text(ctx, uuid, 36, SQLITE_TRANSIENT);
}

static void fnct_MD5Checksum(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int type = sqlite3_value_type(argv[0]);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return sqlite3_result_null(ctx);
  const auto *data = static_cast<const unsigned char *>(type == SQLITE_BLOB ? sqlite3_value_blob(argv[0])
                                                                            : sqlite3_value_text(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  veskMD5Checksum *md5 = veskCreateMD5Checksum();
  if (md5 == nullptr) return sqlite3_result_error_nomem(ctx);
  // Empty input skips the update but still gets a digest, that of no data.
  if (data != nullptr && n > 0) veskUpdateMD5Checksum(md5, data, n);
  char *digest = veskFinalizeMD5Checksum(md5);
  // The digest is a separate allocation, so the checksum state can be freed before the digest is
  // tested, which covers both outcomes.
  veskFreeMD5Checksum(md5);
  if (digest == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, digest, -1, std::free);
}

// Feeds each row of a group into one running checksum, so the digest depends on the order in which
// rows arrive.
static void fnct_MD5TotalChecksum_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int type = sqlite3_value_type(argv[0]);
  // Other types, NULL included, are skipped before any state is created; a group with nothing else
  // ends as NULL.
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return;
  const auto *data = static_cast<const unsigned char *>(type == SQLITE_BLOB ? sqlite3_value_blob(argv[0])
                                                                            : sqlite3_value_text(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  veskMD5Checksum **slot = stepSlot<veskMD5Checksum>(ctx);
  if (slot == nullptr) return sqlite3_result_error_nomem(ctx);
  // The state is created on the first accepted row and then reused through the slot. An empty
  // string also creates it, so such a group gets a digest rather than NULL.
  if (*slot == nullptr) {
    *slot = veskCreateMD5Checksum();
    if (*slot == nullptr) return sqlite3_result_error_nomem(ctx);
  }
  if (data != nullptr && n > 0) veskUpdateMD5Checksum(*slot, data, n);
}

// Takes the state over from the aggregate and must free it, as no later call will.
static void fnct_MD5TotalChecksum_final(sqlite3_context *ctx) {
  veskMD5Checksum *sum = takeFinalState<veskMD5Checksum>(ctx);
  if (sum == nullptr) return sqlite3_result_null(ctx);
  char *digest = veskFinalizeMD5Checksum(sum);
  veskFreeMD5Checksum(sum);
  if (digest == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, digest, -1, std::free);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// Functions with two arities share one handler, which tells them apart by argc; the row's count
// guarantees that argv[1] exists when argc is 2.
constexpr SqlRegistration kValuesRows[] = {
    scalarRow("CastToInteger", 1, fnct_CastToInteger, INNOCUOUS),
    scalarRow("CastToDouble", 1, fnct_CastToDouble, INNOCUOUS),
    scalarRow("CastToText", 1, fnct_CastToText, INNOCUOUS),
    scalarRow("CastToText", 2, fnct_CastToText, INNOCUOUS),
    scalarRow("CastToBlob", 1, fnct_CastToBlob, INNOCUOUS),
    scalarRow("CastToBlob", 2, fnct_CastToBlob, INNOCUOUS),
    scalarRow("ForceAsNull", 2, fnct_ForceAsNull, INNOCUOUS),
    scalarRow("CreateUUID", 0, fnct_CreateUUID, INNOCUOUS),
    scalarRow("MD5Checksum", 1, fnct_MD5Checksum, INNOCUOUS),
    aggregateRow("MD5TotalChecksum", 1, fnct_MD5TotalChecksum_step, fnct_MD5TotalChecksum_final, INNOCUOUS),
};

}  // namespace

// Ties the rows to their provider at compile time, with no start-up code to order.
constinit const SqlRowBlock kValuesBlock = rowBlock<kValuesRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
