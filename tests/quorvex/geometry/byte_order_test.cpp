// Byte-order helpers: byte vectors of every width in both orders, and bit-exact round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "quorvex/geometry/geometry.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One value, its little-endian bytes; the big-endian ones are the reverse.
struct Vector {
  const char *what;
  Bytes le;
};

Bytes reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

TEST(ByteOrder, MachineOrderIsLittleOnThisPlatform) {
  std::uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  EXPECT_EQ(veskEndianArch(), first == 1 ? 1 : 0);
}

TEST(ByteOrder, ImportAndExportEveryWidth) {
  const int arch = veskEndianArch();
  unsigned char out[8];
  auto check = [&](const Bytes &le, auto importer, auto exporter, auto value) {
    for (int flag : {1, 2, -1, 0}) {
      Bytes data = flag != 0 ? le : reversed(le);
      SCOPED_TRACE(flag);
      EXPECT_EQ(importer(data.data(), flag, arch), value);
      std::memset(out, 0xAA, sizeof(out));
      exporter(out, value, flag, arch);
      EXPECT_EQ(Bytes(out, out + le.size()), data);
      EXPECT_EQ(out[le.size() % 8], le.size() == 8 ? data[0] : 0xAA) << "writes exactly its width";
    }
  };
  check({0xFE, 0xFF}, veskImport16, veskExport16, static_cast<short>(-2));
  check({0x01, 0x00, 0x00, 0x00}, veskImport32, veskExport32, 1);
  check({0x00, 0x00, 0x00, 0x01}, veskImport32, veskExport32, 16777216);
  check({0xFF, 0xFF, 0xFF, 0xFF}, veskImport32, veskExport32, -1);
  check({0xFF, 0xFF, 0xFF, 0xFF}, veskImportU32, veskExportU32, 4294967295u);
  check({0x00, 0x00, 0x80, 0x3F}, veskImportF32, veskExportF32, 1.0f);
  check({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, veskImport64, veskExport64, 1.0);
  check({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, veskImportI64, veskExportI64,
        std::numeric_limits<long long>::min());
  check({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, veskImportI64, veskExportI64, 0x1122334455667788LL);
}

TEST(ByteOrder, BigEndianMachineFlagSwapsTheMeaning) {
  // A machine flag of 0 (big-endian) with big-endian data takes the bytes as they lie.
  const unsigned char bytes[4] = {0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(veskImport32(bytes, 0, 0), veskImport32(bytes, 1, 1));
  EXPECT_EQ(veskImport32(bytes, 1, 0), veskImport32(bytes, 0, 1));
}

TEST(ByteOrder, RoundTripKeepsTheBitsAtUnalignedOffsets) {
  const int arch = veskEndianArch();
  unsigned char buf[16];
  const double doubles[] = {-0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                            1e308};
  std::uint64_t payload = 0x7FF800000000BEEFULL;  // a NaN with a payload
  double nan;
  std::memcpy(&nan, &payload, 8);
  for (int order : {0, 1}) {
    for (double d : doubles) {
      veskExport64(buf + 3, d, order, arch);
      double back = veskImport64(buf + 3, order, arch);
      EXPECT_EQ(std::memcmp(&back, &d, 8), 0);
    }
    veskExport64(buf + 1, nan, order, arch);
    double back = veskImport64(buf + 1, order, arch);
    EXPECT_EQ(std::memcmp(&back, &nan, 8), 0) << "NaN payload kept";
    float fnan = std::numeric_limits<float>::quiet_NaN();
    veskExportF32(buf + 5, fnan, order, arch);
    float fback = veskImportF32(buf + 5, order, arch);
    EXPECT_EQ(std::memcmp(&fback, &fnan, 4), 0);
    veskExport16(buf + 7, -32768, order, arch);
    EXPECT_EQ(veskImport16(buf + 7, order, arch), -32768);
  }
}

}  // namespace
