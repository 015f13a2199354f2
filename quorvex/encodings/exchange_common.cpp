// Number text shared by the exchange encoders and writers.
#include <sqlite3.h>

#include <memory>

#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {

bool formatNumber(std::string &out, double value, int precision) {
  std::unique_ptr<char, decltype(&sqlite3_free)> text(sqlite3_mprintf("%.*f", precision, value), sqlite3_free);
  if (!text) return false;
  veskNormalizeNumberText(text.get());
  out.assign(text.get());
  return true;
}

}  // namespace quorvex::exchange
