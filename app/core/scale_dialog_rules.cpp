/*
 * Reads a typed scale denominator and keeps scales within the user range; the parser passes what
 * it read through the same clamp that callers can use directly.
 */
#include "app/core/scale_dialog_rules.h"

#include <algorithm>
#include <charconv>

namespace orvanta {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

int UserScaleUpper(int current) { return std::max(current, kUserScaleMax); }

// The inner max keeps the bounds in order, which std::clamp requires: an upper of 0 counts as 1.
int ClampUserScale(int scale, int upper) { return std::clamp(scale, kUserScaleMin, std::max(upper, kUserScaleMin)); }

std::optional<int> ParseUserScale(std::string_view text, int upper) {
  text = TrimBlanks(text);
  // A '1' is a prefix only when a colon follows, so "1 : 500" reads as 500 while "1500" stays
  // whole.
  if (text.size() >= 2 && text[0] == '1' && TrimBlanks(text.substr(1)).starts_with(':')) {
    text = TrimBlanks(text.substr(1));
    text = TrimBlanks(text.substr(1));
  }
  // std::from_chars accepts a minus sign, so the first character must be a digit.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return ClampUserScale(value, upper);
}

}  // namespace orvanta
