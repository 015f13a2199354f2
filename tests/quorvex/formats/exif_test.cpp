// EXIF accessors: typed getters, names, human-readable texts and the GPS position, over
// JPEG BLOBs built here entry by entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace formats_test;

namespace {

// One directory entry before it is laid out. The count is in values, not bytes, and jpeg() does
// not check it against the type and the size of value, so a caller must keep the three in step:
// two SHORTs take four bytes.
struct Entry {
  unsigned tag, type, count;
  Bytes value;  // count values in little-endian order
};

// The casts keep the low eight bits of each shifted value: 0x0112 becomes 12 01.
Bytes le16(unsigned v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
Bytes le32(unsigned v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}
// A rational takes eight bytes, numerator first: 1/250 is 01 00 00 00 FA 00 00 00. Signed ones use
// the same bytes in two's complement, so 0xFFFFFFFF stands for -1 under type 10.
Bytes rationals(std::initializer_list<std::pair<unsigned, unsigned>> rs) {
  Bytes b;
  for (auto r : rs) {
    Bytes n = le32(r.first), d = le32(r.second);
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), d.begin(), d.end());
  }
  return b;
}
Entry shortTag(unsigned tag, unsigned v) { return {tag, 3, 1, le16(v)}; }
// The count includes the closing NUL, as EXIF asks. "Maker" therefore has six bytes and goes to
// the data area, while "N" has two and stays in the entry.
Entry ascii(unsigned tag, const std::string &s) {
  return {tag, 2, static_cast<unsigned>(s.size() + 1), Bytes(s.c_str(), s.c_str() + s.size() + 1)};
}

// Little-endian EXIF JPEG: IFD0 (with pointers to the Exif and GPS IFDs when they are given).
Bytes jpeg(std::vector<Entry> ifd0, const std::vector<Entry> &exif, const std::vector<Entry> &gps) {
  // A copy, because the pointer entries are added to IFD0 below and the values of two of them are
  // filled in later.
  std::vector<std::vector<Entry>> ifds = {ifd0, exif, gps};
  // The pointers go in with a zero offset before the layout is measured. They lengthen IFD0 by 12
  // bytes each, and so move the very directories they point to.
  if (!exif.empty()) ifds[0].push_back({0x8769, 4, 1, le32(0)});
  if (!gps.empty()) ifds[0].push_back({0x8825, 4, 1, le32(0)});
  // Layout: header (8), then each IFD followed by its data area.
  std::vector<unsigned> at(3, 0);
  // Offsets count from the start of the TIFF header, not of the JPEG, and the first directory
  // follows the eight header bytes.
  unsigned pos = 8;
  for (int i = 0; i < 3; i++) {
    // IFD0 is laid out even when the caller gives it no entries, since it holds the pointers. An
    // empty Exif or GPS directory is left out.
    if (i > 0 && ifds[i].empty()) continue;
    at[i] = pos;
    // A directory takes two bytes for its number of entries, 12 per entry and four for the link to
    // the next one. With a single GPS pointer in IFD0, the GPS directory starts at 8 + 2 + 12 + 4
    // = 26.
    pos += 2 + 12 * static_cast<unsigned>(ifds[i].size()) + 4;
    // Only values longer than four bytes need room in the data area; the others fit into the
    // entry.
    for (const auto &e : ifds[i])
      if (e.value.size() > 4) pos += static_cast<unsigned>(e.value.size());
  }
  // Now that the positions are known, the pointers get them. The new value is four bytes long like
  // the old one, so the layout stays valid.
  for (auto &e : ifds[0]) {
    if (e.tag == 0x8769) e.value = le32(at[1]);
    if (e.tag == 0x8825) e.value = le32(at[2]);
  }
  // The byte order mark II for little-endian, the TIFF number 42 and the offset 8 of IFD0.
  Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // The second pass must skip and measure exactly as the first did, or the offsets written into
  // the pointers would miss their directories.
  for (int i = 0; i < 3; i++) {
    if (i > 0 && ifds[i].empty()) continue;
    Bytes data;
    // The data area begins right behind the entries and the four link bytes of the same directory.
    unsigned dataAt = at[i] + 2 + 12 * static_cast<unsigned>(ifds[i].size()) + 4;
    Bytes n = le16(static_cast<unsigned>(ifds[i].size()));
    t.insert(t.end(), n.begin(), n.end());
    for (const auto &e : ifds[i]) {
      for (const Bytes &b : {le16(e.tag), le16(e.type), le32(e.count)}) t.insert(t.end(), b.begin(), b.end());
      Bytes field = e.value;
      // A long value is appended to the data area, and its entry holds the offset where it begins.
      // This must be taken before the insert, while data.size() is still the start of the value.
      if (e.value.size() > 4) {
        field = le32(dataAt + static_cast<unsigned>(data.size()));
        data.insert(data.end(), e.value.begin(), e.value.end());
      }
      // Short values stand at the front of the four-byte field with zeros behind: the SHORT 11
      // becomes 0B 00 00 00.
      field.resize(4, 0);
      t.insert(t.end(), field.begin(), field.end());
    }
    // A zero link ends the chain. The Exif and GPS directories are reached through their pointer
    // tags, not through this link.
    t.insert(t.end(), 4, 0);
    t.insert(t.end(), data.begin(), data.end());
  }
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE1};
  // The length of the APP1 segment counts its own two bytes and the six of the Exif mark, hence 8,
  // but not the marker FF E1. It is big-endian whatever the order inside the TIFF part, and its 16
  // bits leave room for a t of at most 65527 bytes.
  const unsigned len = static_cast<unsigned>(t.size()) + 8;
  b.push_back(static_cast<unsigned char>(len >> 8));
  b.push_back(static_cast<unsigned char>(len));
  // The explicit length 6 keeps the two NUL bytes, at which a plain C string would end.
  for (char c : std::string("Exif\0\0", 6)) b.push_back(static_cast<unsigned char>(c));
  b.insert(b.end(), t.begin(), t.end());
  // The end-of-image marker follows at once; the BLOB has no picture data.
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Frees the tag list at the end of the scope, also when an ASSERT leaves the test early. It must
// not be copied, as each copy would free the same list.
struct List {
  veskExifTagList *l;
  explicit List(const Bytes &b) : l(veskGetExifTags(b.data(), static_cast<int>(b.size()))) {}
  ~List() { veskExifTagsFree(l); }
};

std::string human(const Entry &e) {
  const Bytes b = jpeg({e}, {}, {});
  List list(b);
  if (list.l == nullptr || list.l->NumTags != 1) return "<no list>";
  // The start values show up a getter that does nothing: ok = -1 counts as true, so "untouched"
  // would be returned and match no expected text.
  char buf[128] = "untouched";
  int ok = -1;
  veskExifTagGetHumanReadable(veskGetExifTagByPos(list.l, 0), buf, sizeof(buf), &ok);
  return ok ? std::string(buf) : "<none>";
}

TEST(ExifReadable, WellKnownTags) {
  // Two tags are stored as APEX powers of two. The shutter value 5/2 means 1/2^2.5 = 1/5.66 sec,
  // shown as 1/5, and -1 gives 2 sec; the aperture value 4 means 2^(4/2) = F 4.0. The exposure
  // time and the F number are stored directly. No text is expected for a code without a name, a
  // zero denominator, a second value or a tag that has no readable form.
  struct Case {
    Entry e;
    const char *text;
  } cases[] = {
      {shortTag(0x9208, 11), "Shade"},
      {shortTag(0x9208, 14), "Cool white fluorescent (W 3900 - 4500K)"},
      {shortTag(0x9208, 5), "<none>"},
      {{0x829A, 5, 1, rationals({{1, 250}})}, "1/250 sec"},
      {{0x829A, 5, 1, rationals({{2, 1}})}, "2 sec"},
      {{0x829A, 5, 1, rationals({{2, 0}})}, "<none>"},
      {{0x9201, 10, 1, rationals({{5, 2}})}, "1/5 sec"},
      {{0x9201, 10, 1, rationals({{0xFFFFFFFFu, 1}})}, "2 sec"},
      {{0x9202, 5, 1, rationals({{4, 1}})}, "F 4.0"},
      {{0x829D, 5, 1, rationals({{28, 10}})}, "F 2.8"},
      {{0x9204, 10, 1, rationals({{0xFFFFFFFFu, 3}})}, "-0.33 EV"},
      {{0x920A, 5, 1, rationals({{501, 10}})}, "50.1 mm"},
      {shortTag(0xA001, 65535), "Uncalibrated"},
      {shortTag(0x0112, 9), "<none>"},
      {{0x0112, 3, 2, Bytes{1, 0, 1, 0}}, "<none>"},
      {shortTag(0x0112, 6), "90 deg Counterclocwise"},
      {shortTag(0x8827, 400), "400 ISO"},
      {{0xA002, 4, 1, le32(4000)}, "4000 pixels"},
      {shortTag(0x9209, 24), "No Flash"},
      {shortTag(0xA403, 129), "Manual"},
      {shortTag(0x010F, 1), "<none>"},
  };
  for (const auto &c : cases) EXPECT_EQ(human(c.e), c.text) << std::hex << c.e.tag;
}

// The texts of every tag in both real samples (IFD0, Exif and GPS sub-IFDs, both byte orders):
// those a tag has, and none for the others.
TEST(ExifReadable, TheFixtureSamples) {
  // The vector is compared as a whole, so the order counts too: it is the order in which the list
  // gives the tags.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Orientation", "90 deg Counterclocwise"},
      {"ResolutionUnit", "Inches"},
      {"ExposureTime", "1/250 sec"},
      {"FNumber", "F 2.8"},
      {"ISOSpeedRatings", "400 ISO"},
      {"ExposureBiasValue", "-0.33 EV"},
      {"LightSource", "Shade"},
      {"FocalLength", "50.1 mm"},
      {"ExifImageWidth", "4000 pixels"},
  };
  for (const char *name : {"exif_le.jpg", "exif_be.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes b = readFile(fixture(name));
    List list(b);
    ASSERT_NE(list.l, nullptr);
    std::vector<std::pair<std::string, std::string>> got;
    int without = 0;
    for (int i = 0; i < veskGetExifTagsCount(list.l); i++) {
      const veskExifTag *tag = veskGetExifTagByPos(list.l, i);
      char tagName[64], text[128];
      int ok = -1;
      veskExifTagGetName(tag, tagName, sizeof(tagName));
      veskExifTagGetHumanReadable(tag, text, sizeof(text), &ok);
      if (ok)
        got.emplace_back(tagName, text);
      else
        without++;
    }
    EXPECT_EQ(got, expected);
    // With the nine texts above this makes 20 tags in each sample.
    EXPECT_EQ(without, 11);
  }
}

// Every tag with a text, and some without, over SHORT codes 0 to 299 and 65535, other types
// and counts, and rationals of every sign, zero denominators and sizes: the texts are those
// this reader has always given, held as their digest (FNV-1a over "tag type count value=text"
// lines) and their number.
TEST(ExifReadable, EveryTagOverEveryValueForm) {
  // 30 tags with 338 entries each: 300 short codes, 65535, one pair of shorts, four longs and
  // twice 16 rationals. That is the total of 10140 checked below.
  const unsigned tags[] = {0x0112, 0x0128, 0x829A, 0x829D, 0x8822, 0x8827, 0x9201, 0x9202, 0x9204, 0x9205,
                           0x9207, 0x9208, 0x9209, 0x920A, 0xA001, 0xA002, 0xA003, 0xA217, 0xA402, 0xA403,
                           0xA405, 0xA406, 0xA407, 0xA408, 0xA409, 0xA40A, 0xA40C, 0x010F, 0x011A, 0x9203};
  // Each pair is used as unsigned (type 5) and as signed (type 10). 0xFFFFFFEC is -20 in the
  // signed reading and 4294967276 in the unsigned one.
  const std::pair<unsigned, unsigned> fractions[] = {{1, 250},         {2, 1},           {2, 0},
                                                     {0, 1},           {28, 10},         {4, 1},
                                                     {501, 10},        {3, 1000000},     {7, 3},
                                                     {0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 3}, {0xFFFFFFECu, 3},
                                                     {5, 2},           {10, 1},          {1, 0}};
  std::vector<Entry> entries;
  for (unsigned tag : tags) {
    for (unsigned v = 0; v < 300; v++) entries.push_back(shortTag(tag, v));
    entries.push_back(shortTag(tag, 65535));
    entries.push_back({tag, 3, 2, Bytes{1, 0, 1, 0}});
    for (unsigned v : {0u, 1u, 4000u, 0xFFFFFFFFu}) entries.push_back({tag, 4, 1, le32(v)});
    for (unsigned type : {5u, 10u}) {
      for (const auto &f : fractions) entries.push_back({tag, type, 1, rationals({f})});
      entries.push_back({tag, type, 2, rationals({{1, 2}, {3, 4}})});
    }
  }
  // The digest depends on the order of the entries and on every character of the lines, so a
  // change to the tables or to the line format changes it even when the reader gives the same
  // texts.
  std::uint64_t digest = 14695981039346656037ull;
  int texts = 0;
  for (const Entry &e : entries) {
    // For the light source tag 0x9208 with the code 11 the line is "37384 3 1 11 0=Shade".
    std::string line = std::to_string(e.tag) + " " + std::to_string(e.type) + " " + std::to_string(e.count);
    for (unsigned char c : e.value) line += " " + std::to_string(c);
    const std::string text = human(e);
    if (text != "<none>") texts++;
    line += "=" + text + "\n";
    // The bytes are taken as unsigned, so that none is sign-extended before the XOR. The product
    // is meant to wrap at 64 bits.
    for (unsigned char c : line) digest = (digest ^ c) * 1099511628211ull;
  }
  EXPECT_EQ(entries.size(), 10140u);
  // When only the digest differs, some text changed its wording; when this number differs as well,
  // tags gained or lost their text.
  EXPECT_EQ(texts, 1414);
  EXPECT_EQ(digest, 7242819886475087872ull);
}

TEST(ExifTags, GettersNamesAndLookups) {
  // The entries cover values kept inline and by offset, a tag number without a name (0x1234), and
  // two tags that share the name FlashEnergy (0x920B and 0xA20B).
  const Bytes b = jpeg({ascii(0x010F, "Maker"),
                        {0x0102, 3, 3, Bytes{8, 0, 9, 0, 10, 0}},
                        {0x0103, 3, 2, Bytes{1, 0, 2, 0}},
                        {0x1234, 9, 1, le32(0xFFFFFFFEu)}},
                       {{0x920B, 5, 1, rationals({{3, 4}})}, {0xA20B, 5, 1, rationals({{5, 6}})}},
                       {{0x0000, 1, 4, Bytes{2, 2, 0, 0}}});
  List list(b);
  ASSERT_NE(list.l, nullptr);
  int ok = -1;
  // The lookup by name ignores case.
  const veskExifTag *make = veskGetExifTagByName(list.l, "mAkE");
  ASSERT_NE(make, nullptr);
  EXPECT_EQ(veskExifTagGetId(make), 0x010F);
  // Four bytes hold three characters and the NUL: the text is cut to "Mak", and ok still reports
  // success.
  char buf[4];
  veskExifTagGetStringValue(make, buf, sizeof(buf), &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_STREQ(buf, "Mak");
  // A buffer of one byte has room for the NUL only.
  char one[1];
  veskExifTagGetName(make, one, 1);
  EXPECT_EQ(one[0], '\0');
  // Asking a text tag for a short gives 0, and ok tells this apart from a stored 0.
  EXPECT_EQ(veskExifTagGetShortValue(make, 0, &ok), 0);
  EXPECT_EQ(ok, 0);

  const veskExifTag *bits = veskGetExifTagById(list.l, 0x0102);  // 6 bytes: from the offset
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(veskExifTagGetShortValue(bits, 2, &ok), 10);
  EXPECT_EQ(ok, 1);
  // Valid indexes end at count - 1, here 2.
  EXPECT_EQ(veskExifTagGetShortValue(bits, 3, &ok), 0);
  EXPECT_EQ(ok, 0);
  const veskExifTag *comp = veskGetExifTagById(list.l, 0x0103);  // 4 bytes: inline
  EXPECT_EQ(veskExifTagGetShortValue(comp, 1, &ok), 2);
  const veskExifTag *sl = veskGetExifTagById(list.l, 0x1234);
  EXPECT_EQ(veskExifTagGetSignedLongValue(sl, 0, &ok), -2);
  char name[64];
  veskExifTagGetName(sl, name, sizeof(name));
  EXPECT_STREQ(name, "UNKNOWN");
  // A tag without a known name can be found under "UNKNOWN" like any other.
  EXPECT_EQ(veskGetExifTagByName(list.l, "unknown"), sl);

  const veskExifTag *flash = veskGetExifTagByName(list.l, "FlashEnergy");
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(veskExifTagGetId(flash), 0x920B);
  // 0.75 is the 3/4 of tag 0x920B. The 5/6 of the second FlashEnergy would show that the lookup
  // did not stop at the first match.
  EXPECT_DOUBLE_EQ(veskExifTagGetRationalValue(flash, 0, &ok), 0.75);

  // GPS tags have a numbering of their own, so the general lookup does not return the GPS tag 0;
  // it needs the GPS one.
  EXPECT_EQ(veskGetExifTagById(list.l, 0), nullptr);
  const veskExifTag *version = veskGetExifGpsTagById(list.l, 0);
  ASSERT_NE(version, nullptr);
  veskExifTagGetName(version, name, sizeof(name));
  EXPECT_STREQ(name, "GPSVersionID");
  EXPECT_EQ(veskExifTagGetByteValue(version, 1, &ok), 2);
}

// A BLOB whose IFD0 holds nothing but the GPS pointer. The position is 45° 30' 0" by 9° 15' 36",
// that is 45.5 and 9 + 15/60 + 36/3600 = 9.26. A secondsDen of 0 leaves the seconds of the
// latitude without a value.
Bytes gpsJpeg(const std::string &lat, const std::string &lon, unsigned secondsDen = 1) {
  return jpeg({}, {},
              {ascii(1, lat),
               {2, 5, 3, rationals({{45, 1}, {30, 1}, {0, secondsDen}})},
               ascii(3, lon),
               {4, 5, 3, rationals({{9, 1}, {15, 1}, {36, 1}})}});
}

TEST(ExifGps, CoordinatesAndText) {
  // S and W turn the sign. In the last case the latitude letter is unknown: the call still
  // succeeds, as the longitude has a valid letter, and the latitude stays positive.
  struct Case {
    const char *lat, *lon;
    double x, y;
  } cases[] = {{"N", "E", 9.26, 45.5}, {"S", "W", -9.26, -45.5}, {"X", "E", 9.26, 45.5}};
  for (const auto &c : cases) {
    const Bytes b = gpsJpeg(c.lat, c.lon);
    double x = 0, y = 0;
    ASSERT_EQ(veskGetGpsCoords(b.data(), static_cast<int>(b.size()), &x, &y), 1) << c.lat;
    EXPECT_NEAR(x, c.x, 1e-12);
    EXPECT_NEAR(y, c.y, 1e-12);
  }
  const Bytes b = gpsJpeg("N", "E");
  char text[64];
  ASSERT_EQ(veskGetGpsLatLong(b.data(), static_cast<int>(b.size()), text, sizeof(text)), 1);
  EXPECT_STREQ(text, "N 45.00 30.00 0.00 / E 9.00 15.00 36.00");
  // Ten bytes hold nine characters and the NUL; a text cut short still counts as success.
  char small[10];
  ASSERT_EQ(veskGetGpsLatLong(b.data(), static_cast<int>(b.size()), small, sizeof(small)), 1);
  EXPECT_EQ(std::strlen(small), 9u);
  EXPECT_EQ(veskGuessBlobType(b.data(), static_cast<int>(b.size())), VESK_BLOB_EXIF_GPS);

  const Bytes zero = gpsJpeg("N", "E", 0);
  // The 7s show that a failed call leaves the caller's numbers alone. The text variant differs: it
  // empties its buffer, which still holds the text of the good BLOB.
  double x = 7, y = 7;
  EXPECT_EQ(veskGetGpsCoords(zero.data(), static_cast<int>(zero.size()), &x, &y), 0);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(veskGetGpsLatLong(zero.data(), static_cast<int>(zero.size()), text, sizeof(text)), 0);
  EXPECT_STREQ(text, "");
  // With neither letter known there is no position at all.
  const Bytes noRefs = gpsJpeg("X", "Y");
  EXPECT_EQ(veskGetGpsCoords(noRefs.data(), static_cast<int>(noRefs.size()), &x, &y), 0);
}

}  // namespace
