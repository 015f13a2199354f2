// libFuzzer target: SE coverage styles and SLD group styles from hostile documents, and
// every getter over what parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "halvane/coverage/coverage.h"

namespace {
// The input carries no terminator, so the copy is one byte longer and ends in a zero; a zero byte
// inside the input ends the text early for string readers.
char *copy(const uint8_t *data, size_t size) {
  char *out = static_cast<char *>(std::malloc(size + 1));
  std::memcpy(out, data, size);
  out[size] = '\0';
  return out;
}
// Allocates a new string on each call, so the two styles are never handed the same pointer.
char *name() { return copy(reinterpret_cast<const uint8_t *>("n"), 1); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 18)) return 0;
  if (hv2_coverage_style *s = hv2_create_coverage_style(name(), nullptr, nullptr, copy(data, size))) {
    // The getters overwrite these shared outputs and nothing reads them back, except n, which
    // bounds the loop.
    double d;
    int i, n = 0;
    unsigned char a, b, c;
    hv2_get_symbolizer_opacity(s, &d);
    hv2_is_symbolizer_mono_band(s, &i);
    hv2_get_symbolizer_mono_band(s, &a);
    hv2_is_symbolizer_triple_band(s, &i);
    hv2_get_symbolizer_triple_band(s, &a, &b, &c);
    hv2_get_symbolizer_contrast_enhancement(s, &a, &d);
    hv2_get_symbolizer_red_band_contrast_enhancement(s, &a, &d);
    hv2_get_symbolizer_gray_band_contrast_enhancement(s, &a, &d);
    hv2_get_symbolizer_shaded_relief(s, &i, &d);
    hv2_get_symbolizer_color_map_fallback(s, &a, &b, &c);
    hv2_get_symbolizer_color_map_base(s, &a, &b, &c);
    // The loop runs to n inclusive: with n = 3 it asks for entries 0 to 3, the last one past the
    // end.
    if (hv2_get_symbolizer_color_map_count(s, &n) == 0)
      for (int k = 0; k <= n; k++) hv2_get_symbolizer_color_map_entry(s, k, &d, &a, &b, &c);
    hv2_destroy_coverage_style(s);
  }
  // Runs whether or not the bytes parsed as a coverage style, on a fresh copy of them.
  if (hv2_group_style *g = hv2_create_group_style(name(), nullptr, nullptr, copy(data, size))) {
    int n = 0, v;
    // If the count fails and leaves n at 0, index 0 is still tried.
    hv2_get_group_style_count(g, &n);
    for (int k = 0; k <= n; k++) {
      hv2_get_group_style_layer_name(g, k);
      hv2_get_group_style_layer_style(g, k);
      hv2_is_valid_group_style_layer(g, k, &v);
    }
    hv2_destroy_group_style(g);
  }
  return 0;
}
