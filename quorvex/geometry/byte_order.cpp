// Byte-order helpers: every binary reader and writer moves its multi-byte numbers through
// these, so that unaligned offsets and foreign byte orders are handled in one place.
// Each byte is copied on its own (memcpy), so the pointer needs no alignment.
#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/byte_order_inline.h"

#include <cstdint>
#include <cstring>

using quorvex::exportValue;
using quorvex::importValue;

extern "C" {

// Looks at the byte of the number 1 that lies at the lowest address: a little-endian machine
// stores 01 00 00 00 and gives 1, a big-endian one stores 00 00 00 01 and gives 0. Callers pass
// the result as little_endian_arch to the functions below.
int veskEndianArch(void) {
  std::uint32_t word = 1;
  unsigned char first;
  std::memcpy(&first, &word, 1);
  return first != 0 ? 1 : 0;
}

// Needs two readable bytes at p. The result is signed: FF FE read as big-endian gives -2.
short veskImport16(const unsigned char *p, int little_endian, int little_endian_arch) {
  return importValue<short>(p, little_endian, little_endian_arch);
}

int veskImport32(const unsigned char *p, int little_endian, int little_endian_arch) {
  return importValue<int>(p, little_endian, little_endian_arch);
}

unsigned int veskImportU32(const unsigned char *p, int little_endian, int little_endian_arch) {
  return importValue<unsigned int>(p, little_endian, little_endian_arch);
}

// The four bytes are taken as the bit pattern of a float, with no numeric conversion.
float veskImportF32(const unsigned char *p, int little_endian, int little_endian_arch) {
  return importValue<float>(p, little_endian, little_endian_arch);
}

double veskImport64(const unsigned char *p, int little_endian, int little_endian_arch) {
  return importValue<double>(p, little_endian, little_endian_arch);
}

long long veskImportI64(const unsigned char *p, int little_endian, int little_endian_arch) {
  return importValue<long long>(p, little_endian, little_endian_arch);
}

void veskExport16(unsigned char *p, short value, int little_endian, int little_endian_arch) {
  exportValue(p, value, little_endian, little_endian_arch);
}

// Writes exactly four bytes at p. On a little-endian machine, 9994 (0x270A) exported with
// little_endian 0 is reversed to 00 00 27 0A.
void veskExport32(unsigned char *p, int value, int little_endian, int little_endian_arch) {
  exportValue(p, value, little_endian, little_endian_arch);
}

void veskExportU32(unsigned char *p, unsigned int value, int little_endian, int little_endian_arch) {
  exportValue(p, value, little_endian, little_endian_arch);
}

void veskExportF32(unsigned char *p, float value, int little_endian, int little_endian_arch) {
  exportValue(p, value, little_endian, little_endian_arch);
}

// Needs room for eight bytes. The bit pattern is kept, so a NaN or a negative zero passes through
// like other values.
void veskExport64(unsigned char *p, double value, int little_endian, int little_endian_arch) {
  exportValue(p, value, little_endian, little_endian_arch);
}

void veskExportI64(unsigned char *p, long long value, int little_endian, int little_endian_arch) {
  exportValue(p, value, little_endian, little_endian_arch);
}

}  // extern "C"
