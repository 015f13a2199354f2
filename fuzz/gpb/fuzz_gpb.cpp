// Fuzzes the GeoPackage geometry BLOB readers. Headers with an envelope code above 4 or
// the extended flag are refused with a message on stderr by every reader; the unit tests
// cover them, and here they would only flood the log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../wkb/exchange_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (size >= 4 && data[0] == 0x47 && data[1] == 0x50 && data[2] == 0 &&
      (((data[3] >> 1) & 7) > 4 || (data[3] & 0x20) != 0))
    return 0;
  const int n = static_cast<int>(size);
  (void)veskIsValidGPB(data, n);
  (void)veskGetSridFromGPB(data, n);
  (void)veskIsEmptyGPB(data, n);
  double v[8];
  int hasZ = 0, hasM = 0;
  (void)veskGetEnvelopeFromGPB(data, n, &v[0], &v[1], &v[2], &v[3], &hasZ, &v[4], &v[5], &hasM, &v[6], &v[7]);
  std::free(veskGetGeometryTypeFromGPB(data, n));
  exchange_fuzz::exercise(veskFromGeoPackageGeometryBlob(data, n));
  return 0;
}
