// The user scale: its range and the reading of a typed denominator.
#ifndef ORVANTA_APP_CORE_SCALE_DIALOG_RULES_H
#define ORVANTA_APP_CORE_SCALE_DIALOG_RULES_H

#include <optional>
#include <string_view>

namespace orvanta {

inline constexpr int kUserScaleMin = 1;
inline constexpr int kUserScaleMax = 100000000;

// The dialog's upper bound: 100000000, or the map's current scale when that is smaller (a
// world map in a wide window), so that the dialog starts at the scale the map shows.
int UserScaleUpper(int current);

// A typed scale denominator: blanks around it are allowed, an optional "1:" before it
// too; the number is a whole decimal. Nothing else (signs, fractions, trailing text,
// numbers beyond int) reads. A value that reads is kept to 1..upper.
std::optional<int> ParseUserScale(std::string_view text, int upper = kUserScaleMax);

// The scale the dialog starts with: the caller's value kept to 1..upper.
int ClampUserScale(int scale, int upper = kUserScaleMax);

}  // namespace orvanta

#endif
