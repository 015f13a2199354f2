// Geographic coordinates as degrees, minutes and seconds text, both ways.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sqlite3.h>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/runtime/numbers.h"

namespace {

struct Cursor {
  const char *p;

  void skipBlanks() {
    while (*p == ' ' || *p == '\t') p++;
  }
  bool isDigit() const { return *p >= '0' && *p <= '9'; }
  // Steps over one of the marks (an ASCII character or a UTF-8 sequence).
  bool mark(char ascii, const char *utf8) {
    if (*p == ascii) {
      p++;
      return true;
    }
    size_t n = std::strlen(utf8);
    if (std::strncmp(p, utf8, n) == 0) {
      p += n;
      return true;
    }
    return false;
  }
  // A run of digits as an integer; runs too long for any valid angle saturate.
  long digits() {
    long v = 0;
    while (isDigit()) {
      if (v < 100000) v = v * 10 + (*p - '0');
      p++;
    }
    return v;
  }
};

constexpr const char *kDegreeSign = "\xC2\xB0";
constexpr const char *kPrime = "\xE2\x80\xB2";
constexpr const char *kDoublePrime = "\xE2\x80\xB3";

// One coordinate: [hemisphere] degrees mark minutes mark seconds mark [hemisphere].
bool readCoordinate(Cursor &c, char positive, char negative, double limit, double *out) {
  char hemisphere = 0;
  if (*c.p == positive || *c.p == negative) {
    hemisphere = *c.p++;
    c.skipBlanks();
  }
  if (!c.isDigit()) return false;
  long degrees = c.digits();
  c.skipBlanks();
  if (!c.mark('d', kDegreeSign)) return false;
  c.skipBlanks();
  if (!c.isDigit()) return false;
  long minutes = c.digits();
  if (minutes > 59) return false;
  c.skipBlanks();
  if (!c.mark('\'', kPrime)) return false;
  c.skipBlanks();
  if (!c.isDigit()) return false;
  const char *start = c.p;
  int separators = 0;
  while (c.isDigit() || *c.p == '.' || *c.p == ',') {
    if (*c.p == '.' || *c.p == ',') separators++;
    c.p++;
  }
  if (separators > 1) return false;
  double seconds = veskParseNumberN(start, static_cast<size_t>(c.p - start), nullptr);
  if (!(seconds < 60.0)) return false;
  c.skipBlanks();
  if (!c.mark('"', kDoublePrime)) return false;
  c.skipBlanks();
  if (hemisphere == 0) {
    if (*c.p != positive && *c.p != negative) return false;
    hemisphere = *c.p++;
  }
  double value = static_cast<double>(degrees) + static_cast<double>(minutes) / 60.0 + seconds / 3600.0;
  if (hemisphere == negative) value = -value;
  if (value < -limit || value > limit) return false;
  *out = value;
  return true;
}

// Degrees, minutes and seconds of |v|, the seconds rounded as a whole before the carry
// into minutes and degrees, so that 60 seconds is never written (a fraction of exactly
// one half rounds down).
void split(double v, int *deg, int *min, int *sec) {
  double total = v * 3600.0;
  double whole = std::floor(total);
  if (total - whole > 0.5) whole += 1.0;
  long long s = static_cast<long long>(whole);
  *deg = static_cast<int>(s / 3600);
  *min = static_cast<int>((s / 60) % 60);
  *sec = static_cast<int>(s % 60);
}

}  // namespace

extern "C" {

int veskParseDMS(const char *dms, double *longitude, double *latitude) {
  if (dms == nullptr) return 0;
  Cursor c{dms};
  c.skipBlanks();
  double lat, lon;
  if (!readCoordinate(c, 'N', 'S', 90.0, &lat)) return 0;
  c.skipBlanks();
  if (!readCoordinate(c, 'E', 'W', 180.0, &lon)) return 0;
  *longitude = lon;
  *latitude = lat;
  return 1;
}

char *veskConvertToDMS(double longitude, double latitude) {
  if (!(longitude >= -180.0 && longitude <= 180.0) || !(latitude >= -90.0 && latitude <= 90.0)) return nullptr;
  char lat_letter = latitude < 0.0 ? 'S' : 'N';
  char lon_letter = longitude < 0.0 ? 'W' : 'E';
  int lat_d, lat_m, lat_s, lon_d, lon_m, lon_s;
  split(std::fabs(latitude), &lat_d, &lat_m, &lat_s);
  split(std::fabs(longitude), &lon_d, &lon_m, &lon_s);
  char *text =
      sqlite3_mprintf("%02d\xC2\xB0%02d\xE2\x80\xB2%02d\xE2\x80\xB3%c %03d\xC2\xB0%02d\xE2\x80\xB2%02d\xE2\x80\xB3%c",
                      lat_d, lat_m, lat_s, lat_letter, lon_d, lon_m, lon_s, lon_letter);
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  sqlite3_free(text);
  return copy;
}

}  // extern "C"
