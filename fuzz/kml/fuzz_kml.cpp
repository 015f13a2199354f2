// libFuzzer target: arbitrary bytes as KML text. Every result is freed; no text may crash,
// over-read or leak.
#include <cstdint>
#include <cstring>
#include <string>

#include "quorvex/parsers/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  veskGeomColl *geom = veskParseKml(text.c_str());
  veskFreeGeomColl(geom);
  return 0;
}
