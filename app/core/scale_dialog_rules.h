// The user scale: its range and the reading of a typed denominator.
#ifndef ORVANTA_APP_CORE_SCALE_DIALOG_RULES_H
#define ORVANTA_APP_CORE_SCALE_DIALOG_RULES_H

#include <optional>
#include <string_view>

namespace orvanta {

inline constexpr int kUserScaleMin = 1;
inline constexpr int kUserScaleMax = 100000000;

// A typed scale denominator: blanks around it are allowed, an optional "1:" before it
// too; the number is a whole decimal. Nothing else (signs, fractions, trailing text,
// numbers beyond int) reads. A value that reads is kept to 1..100000000.
std::optional<int> ParseUserScale(std::string_view text);

// The scale the dialog starts with: the caller's value kept to the range.
int ClampUserScale(int scale);

}  // namespace orvanta

#endif
