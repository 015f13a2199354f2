// Scalar math functions and the dispersion aggregates.
#include <cmath>

#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"

using namespace quorvex::sqlfn;

namespace {

// Only normal numbers and zeros are answers; NaN, infinities and denormals are not.
bool isInvalidMathResult(double v) {
  int c = std::fpclassify(v);
  return !(c == FP_NORMAL || c == FP_ZERO);
}

using Fn = double (*)(double);

void unary(sqlite3_context *ctx, sqlite3_value **argv, Fn fn, bool checked) {
  double x;
  if (!readNumber(argv[0], &x)) return sqlite3_result_null(ctx);
  double r = fn(x);
  if (checked && isInvalidMathResult(r)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, r);
}

struct StddevState {
  int initialised;
  double mean;
  double m2;
  double count;
};

StddevState *existingState(sqlite3_context *ctx) {
  return static_cast<StddevState *>(sqlite3_aggregate_context(ctx, 0));
}

}  // namespace

#define QUORVEX_MATH1(name, expr, checked) \
  void quorvex::sqlfn::fnct_##name(sqlite3_context *ctx, int, sqlite3_value **argv) { \
    unary( \
        ctx, argv, [](double x) -> double { return expr; }, checked); \
  }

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

void quorvex::sqlfn::fnct_cot(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x;
  if (!readNumber(argv[0], &x)) return sqlite3_result_null(ctx);
  double t = std::tan(x);
  if (t == 0.0) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, 1.0 / t);
}

namespace {
void logDivided(sqlite3_context *ctx, sqlite3_value **argv, double divisor) {
  double x;
  if (!readNumber(argv[0], &x)) return sqlite3_result_null(ctx);
  double l = std::log(x);
  if (isInvalidMathResult(l)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, l / divisor);
}
}  // namespace

void quorvex::sqlfn::fnct_log2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  logDivided(ctx, argv, 0.6931471805599453);
}
void quorvex::sqlfn::fnct_log10(sqlite3_context *ctx, int, sqlite3_value **argv) {
  logDivided(ctx, argv, 2.302585092994046);
}

void quorvex::sqlfn::fnct_log_2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x, b;
  if (!readNumber(argv[0], &x) || !readNumber(argv[1], &b)) return sqlite3_result_null(ctx);
  if (x <= 0.0 || b <= 1.0) return sqlite3_result_null(ctx);
  double lx = std::log(x);
  if (isInvalidMathResult(lx)) return sqlite3_result_null(ctx);
  double lb = std::log(b);
  if (isInvalidMathResult(lb)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, lx / lb);
}

void quorvex::sqlfn::fnct_pi(sqlite3_context *ctx, int, sqlite3_value **) {
  sqlite3_result_double(ctx, 3.141592653589793);
}

void quorvex::sqlfn::fnct_pow(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x, y;
  if (!readNumber(argv[0], &x) || !readNumber(argv[1], &y)) return sqlite3_result_null(ctx);
  double r = std::pow(x, y);
  if (isInvalidMathResult(r)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, r);
}

void quorvex::sqlfn::fnct_stddev_pop_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x;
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
  st->m2 += (x - st->mean) * (x - st->mean) * (st->count - 1) / st->count;
  st->mean += (x - st->mean) / st->count;
}

void quorvex::sqlfn::fnct_stddev_pop_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::sqrt(st->m2 / st->count));
}
void quorvex::sqlfn::fnct_stddev_samp_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::sqrt(st->m2 / (st->count - 1)));
}
void quorvex::sqlfn::fnct_var_pop_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, st->m2 / st->count);
}
void quorvex::sqlfn::fnct_var_samp_final(sqlite3_context *ctx) {
  StddevState *st = existingState(ctx);
  if (st == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, st->m2 / (st->count - 1));
}
