// The colour under every layer: the map view clears to it before drawing, and exports fill with
// it what no layer covers (or covers only with transparent pixels).
#ifndef ORVANTA_APP_CORE_MAP_BACKGROUND_H
#define ORVANTA_APP_CORE_MAP_BACKGROUND_H

namespace orvanta {

struct RgbColour {
  unsigned char r, g, b;
};
inline constexpr RgbColour kMapBackground{255, 255, 255};

}  // namespace orvanta

#endif
