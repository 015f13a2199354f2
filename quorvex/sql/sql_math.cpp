// Scalar math functions and the dispersion aggregates.
#include <cmath>

#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Only normal numbers and zeros are answers; NaN, infinities and denormals are not.
bool isInvalidMathResult(double v) {
  // ln(0) gives minus infinity and acos(2) gives NaN, so both are refused; a denormal such as
  // 1e-310 is refused as well.
  int c = std::fpclassify(v);
  return !(c == FP_NORMAL || c == FP_ZERO);
}

using Fn = double (*)(double);

// Runs one double-to-double function on argv[0]. Input that readNumber refuses gives NULL. With
// checked set, a result that isInvalidMathResult rejects gives NULL too; otherwise the double from
// fn goes out as computed.
void unary(sqlite3_context *ctx, sqlite3_value **argv, Fn fn, bool checked) {
  double x;
  if (!readNumber(argv[0], &x)) return sqlite3_result_null(ctx);
  double r = fn(x);
  if (checked && isInvalidMathResult(r)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, r);
}

// Running state shared by the four dispersion aggregates: mean is the mean so far and m2 the sum
// of squared distances from it. SQLite hands the block over zeroed, so initialised is 0 until the
// first number arrives.
struct StddevState {
  int initialised;
  double mean;
  double m2;
  double count;
};

// Asking with size 0 allocates nothing, so the answer is null when no step stored a number, and
// the finals turn that into NULL. SQLite owns the block and releases it after the final call.
StddevState *existingState(sqlite3_context *ctx) {
  return static_cast<StddevState *>(sqlite3_aggregate_context(ctx, 0));
}

}  // namespace

// Makes a fnct_ wrapper with SQLite's scalar signature around unary. expr must be written in terms
// of x; the lambda captures nothing, which is what lets it convert to the plain function pointer
// Fn.
#define QUORVEX_MATH1(name, expr, checked) \
  static void fnct_##name(sqlite3_context *ctx, int, sqlite3_value **argv) { \
    unary( \
        ctx, argv, [](double x) -> double { return expr; }, checked); \
  }

// The functions with a limited domain (acos, asin, ln, sqrt) are the checked ones: sqrt(-1) is NaN
// and ends as NULL.
QUORVEX_MATH1(acos, std::acos(x), true)
QUORVEX_MATH1(asin, std::asin(x), true)
QUORVEX_MATH1(atan, std::atan(x), false)
QUORVEX_MATH1(ceil, std::ceil(x), false)
QUORVEX_MATH1(cos, std::cos(x), false)
QUORVEX_MATH1(degrees, x * 57.29577951308232, false)
QUORVEX_MATH1(exp, std::exp(x), false)
QUORVEX_MATH1(floor, std::floor(x), false)
QUORVEX_MATH1(ln, std::log(x), true)
QUORVEX_MATH1(radians, x * 0.017453292519943295, false)
QUORVEX_MATH1(sign, x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0), false)
QUORVEX_MATH1(sin, std::sin(x), false)
QUORVEX_MATH1(sqrt, std::sqrt(x), true)
QUORVEX_MATH1(tan, std::tan(x), false)

static void fnct_cot(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x;
  if (!readNumber(argv[0], &x)) return sqlite3_result_null(ctx);
  double t = std::tan(x);
  // Only an exactly zero tangent, as for x = 0, is stopped here. The double nearest to pi has a
  // tangent of about -1.2e-16, so its cotangent is a huge finite number.
  if (t == 0.0) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, 1.0 / t);
}

namespace {
// Logarithm to a fixed base, with divisor the natural logarithm of that base: for x = 8 and base
// 2, 2.0794 / 0.6931 gives 3. The check comes before the division, so zero and negative x are
// already gone.
void logDivided(sqlite3_context *ctx, sqlite3_value **argv, double divisor) {
  double x;
  if (!readNumber(argv[0], &x)) return sqlite3_result_null(ctx);
  double l = std::log(x);
  if (isInvalidMathResult(l)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, l / divisor);
}
}  // namespace

static void fnct_log2(sqlite3_context *ctx, int, sqlite3_value **argv) { logDivided(ctx, argv, 0.6931471805599453); }
static void fnct_log10(sqlite3_context *ctx, int, sqlite3_value **argv) { logDivided(ctx, argv, 2.302585092994046); }

// The number comes first and the base second: log(8, 2) is 3.
static void fnct_log_2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x, b;
  if (!readNumber(argv[0], &x) || !readNumber(argv[1], &b)) return sqlite3_result_null(ctx);
  // A base of exactly 1 would make lb zero and the division below meaningless; bases under 1 are
  // refused with it, so lb is positive from here on.
  if (x <= 0.0 || b <= 1.0) return sqlite3_result_null(ctx);
  double lx = std::log(x);
  if (isInvalidMathResult(lx)) return sqlite3_result_null(ctx);
  double lb = std::log(b);
  if (isInvalidMathResult(lb)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, lx / lb);
}

static void fnct_pi(sqlite3_context *ctx, int, sqlite3_value **) { sqlite3_result_double(ctx, 3.141592653589793); }

static void fnct_pow(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x, y;
  if (!readNumber(argv[0], &x) || !readNumber(argv[1], &y)) return sqlite3_result_null(ctx);
  double r = std::pow(x, y);
  // Catches pow(-8, 0.5), which is NaN, pow(0, -1), which is infinite, and overflow such as
  // pow(10, 400).
  if (isInvalidMathResult(r)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, r);
}

// Adds one number to the running mean and m2 without keeping the rows. For 2 and then 4: the first
// row leaves mean 2, m2 0, count 1; the second makes count 2, m2 = 2 * 2 * 1 / 2 = 2 and mean 3.
// The finals then give var_pop 1 and var_samp 2.
static void fnct_stddev_pop_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x;
  // Values that are not numbers are skipped before the state is requested, so a group without
  // numbers has no state at all.
  if (!readNumber(argv[0], &x)) return;
  auto *st = static_cast<StddevState *>(sqlite3_aggregate_context(ctx, sizeof(StddevState)));
  if (st == nullptr) return sqlite3_result_error_nomem(ctx);
  if (!st->initialised) {
    st->initialised = 1;
    st->mean = x;
    st->m2 = 0;
    st->count = 0;
  }
  st->count += 1;
  // Needs the mean from before this row and the count that includes it, so it must stay between
  // the other two updates.
  st->m2 += (x - st->mean) * (x - st->mean) * (st->count - 1) / st->count;
  st->mean += (x - st->mean) / st->count;
}

static void fnct_stddev_pop_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::sqrt(st->m2 / st->count));
}
// With a single number this is 0 / 0, a NaN, which SQLite returns as NULL.
static void fnct_stddev_samp_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::sqrt(st->m2 / (st->count - 1)));
}
static void fnct_var_pop_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, st->m2 / st->count);
}
static void fnct_var_samp_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, st->m2 / (st->count - 1));
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// One-argument log is the natural logarithm and shares its function with ln; two-argument log
// takes a base. The four aggregates share one step function and differ only in the final.
constexpr SqlRegistration kMathRows[] = {
    scalarRow("acos", 1, fnct_acos, INNOCUOUS),
    scalarRow("asin", 1, fnct_asin, INNOCUOUS),
    scalarRow("atan", 1, fnct_atan, INNOCUOUS),
    scalarRow("ceil", 1, fnct_ceil, INNOCUOUS),
    scalarRow("ceiling", 1, fnct_ceil, INNOCUOUS),
    scalarRow("cos", 1, fnct_cos, INNOCUOUS),
    scalarRow("cot", 1, fnct_cot, INNOCUOUS),
    scalarRow("degrees", 1, fnct_degrees, INNOCUOUS),
    scalarRow("exp", 1, fnct_exp, INNOCUOUS),
    scalarRow("floor", 1, fnct_floor, INNOCUOUS),
    scalarRow("ln", 1, fnct_ln, INNOCUOUS),
    scalarRow("log", 1, fnct_ln, INNOCUOUS),
    scalarRow("log", 2, fnct_log_2, INNOCUOUS),
    scalarRow("log2", 1, fnct_log2, INNOCUOUS),
    scalarRow("log10", 1, fnct_log10, INNOCUOUS),
    scalarRow("pi", 0, fnct_pi, INNOCUOUS),
    scalarRow("pow", 2, fnct_pow, INNOCUOUS),
    scalarRow("power", 2, fnct_pow, INNOCUOUS),
    scalarRow("radians", 1, fnct_radians, INNOCUOUS),
    scalarRow("sign", 1, fnct_sign, INNOCUOUS),
    scalarRow("sin", 1, fnct_sin, INNOCUOUS),
    aggregateRow("stddev_pop", 1, fnct_stddev_pop_step, fnct_stddev_pop_final, INNOCUOUS),
    aggregateRow("stddev_samp", 1, fnct_stddev_pop_step, fnct_stddev_samp_final, INNOCUOUS),
    scalarRow("sqrt", 1, fnct_sqrt, INNOCUOUS),
    scalarRow("tan", 1, fnct_tan, INNOCUOUS),
    aggregateRow("var_pop", 1, fnct_stddev_pop_step, fnct_var_pop_final, INNOCUOUS),
    aggregateRow("var_samp", 1, fnct_stddev_pop_step, fnct_var_samp_final, INNOCUOUS),
};

}  // namespace

// constinit makes the compiler reject an initialiser that would have to run at startup, so the
// block is ready before any dynamic initialisation.
constinit const SqlRowBlock kMathBlock = rowBlock<kMathRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
