// Number text shared by the exchange encoders and writers.
#include "quorvex/encodings/exchange_internal.hpp"
#include "quorvex/runtime/number_format.hpp"

namespace quorvex::exchange {

bool formatNumber(std::string &out, double value, int precision) {
  out.clear();
  return quorvex::appendFixedNumber(out, value, precision);
}

}  // namespace quorvex::exchange
