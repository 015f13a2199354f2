// MD5 digests, character-set conversion and BLOB kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvex/xml/xml.h"
#include "test_support.hpp"

using namespace formats_test;

namespace {

// Finalizing hands over a heap string, so it is copied and freed here. A null result becomes an
// empty string, which matches none of the expected digests and shows up as a plain mismatch.
std::string digest(veskMD5Checksum *ctx) {
  char *hex = veskFinalizeMD5Checksum(ctx);
  std::string s = hex ? hex : "";
  std::free(hex);
  return s;
}

TEST(Md5, Rfc1321SuiteInPieces) {
  struct Case {
    const char *text, *hex;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  veskMD5Checksum *ctx = veskCreateMD5Checksum();
  for (const auto &c : suite) {
    const auto *p = reinterpret_cast<const unsigned char *>(c.text);
    const int n = static_cast<int>(std::strlen(c.text));
    // The sizes probe MD5's 64-byte block: 63 and 64 sit at its edge, and 1000 exceeds the longest
    // text, so that goes in one call. With 63, the 80-byte text arrives as 63 + 17, and the second
    // piece crosses the block border.
    for (int piece : {1, 7, 63, 64, 1000}) {
      // A zero-length update must leave the state alone. For the empty text it is the only update,
      // since the loop below does not run.
      veskUpdateMD5Checksum(ctx, p, 0);
      for (int at = 0; at < n; at += piece) veskUpdateMD5Checksum(ctx, p + at, std::min(piece, n - at));
      EXPECT_EQ(digest(ctx), c.hex) << c.text << " in pieces of " << piece;
    }
  }
  // Finalizing starts afresh: the second digest is that of the empty message.
  veskUpdateMD5Checksum(ctx, reinterpret_cast<const unsigned char *>("abc"), 3);
  EXPECT_EQ(digest(ctx), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(digest(ctx), "d41d8cd98f00b204e9800998ecf8427e");
  // A null context or null data is ignored even with a positive length: the next digest is still
  // that of the empty message.
  veskUpdateMD5Checksum(nullptr, nullptr, 3);
  veskUpdateMD5Checksum(ctx, nullptr, 3);
  EXPECT_EQ(digest(ctx), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(veskFinalizeMD5Checksum(nullptr), nullptr);
  veskFreeMD5Checksum(ctx);
  veskFreeMD5Checksum(nullptr);
}

TEST(Charset, ConvertersAndInPlaceConversion) {
  // Starting at -1 shows that the calls below really store a status, since they report 1 or 0.
  int err = -1;
  EXPECT_EQ(veskConvertToUTF8(nullptr, "x", 1, &err), nullptr);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(veskCreateUTF8Converter("NO-SUCH-CHARSET"), nullptr);
  void *cp = veskCreateUTF8Converter("CP1252");
  ASSERT_NE(cp, nullptr);
  // Empty input is a success, not a failure: the result is an allocated empty string that the
  // caller must free, and err becomes 0.
  char *empty = veskConvertToUTF8(cp, "", 0, &err);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(err, 0);
  std::free(empty);
  char *e = veskConvertToUTF8(cp, "\xe9", 1, &err);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "\xc3\xa9");
  std::free(e);
  // The length argument, not the NUL, ends the input. Comparing four bytes also checks the
  // terminator written after the three converted ones.
  char *withNul = veskConvertToUTF8(cp, std::string("a\0b", 3).c_str(), 3, &err);
  ASSERT_NE(withNul, nullptr);
  EXPECT_EQ(std::memcmp(withNul, "a\0b", 4), 0);
  std::free(withNul);
  veskFreeUTF8Converter(cp);
  veskFreeUTF8Converter(nullptr);
  void *utf8 = veskCreateUTF8Converter("UTF-8");
  // C3 opens a two-byte sequence, but 28 is no continuation byte, so even UTF-8 to UTF-8 fails on
  // malformed input.
  EXPECT_EQ(veskConvertToUTF8(utf8, "\xc3\x28", 2, &err), nullptr);
  EXPECT_EQ(err, 1);
  veskFreeUTF8Converter(utf8);

  // A writable array is needed because a successful conversion overwrites it: the five bytes
  // shrink to four when C3 A9 becomes E9.
  char text[] = "caf\xc3\xa9";
  char *p = text;
  EXPECT_EQ(veskConvertCharset(&p, "UTF-8", "NO-SUCH-CHARSET"), 0);
  EXPECT_STREQ(text, "caf\xc3\xa9");
  EXPECT_EQ(veskConvertCharset(&p, "UTF-8", "ISO-8859-1"), 1);
  EXPECT_STREQ(text, "caf\xe9");
  // Growing text cannot be written back in place: refused, the text unchanged.
  EXPECT_EQ(veskConvertCharset(&p, "ISO-8859-1", "UTF-16"), 0);
  EXPECT_STREQ(text, "caf\xe9");
  EXPECT_NE(veskGetLocaleCharset(), nullptr);
  EXPECT_GT(std::strlen(veskGetLocaleCharset()), 0u);
}

// Keeps embedded NULs only if the string was built with an explicit length; a bare literal would
// stop at its first NUL.
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A minimal JPEG with an EXIF segment: IFD0 holding Make, optionally a GPS IFD pointer.
Bytes exifJpeg(bool gps, bool endMarker = true) {
  // "II" makes the TIFF part little-endian, and the offset 8 places IFD0 directly after this
  // header. Offsets count from the start of the TIFF data, not of the file.
  Bytes tiff = bytes(std::string("II*\0\x08\0\0\0", 8));
  const int entries = gps ? 2 : 1;
  tiff.push_back(static_cast<unsigned char>(entries));
  tiff.push_back(0);
  // Appends one 12-byte IFD entry, low bytes first: tag and type in two bytes each, count and
  // value in four. Tag 0x010F becomes 0F 01.
  auto entry = [&](int tag, int type, int count, int value) {
    for (int v : {tag & 0xff, tag >> 8, type, 0}) tiff.push_back(static_cast<unsigned char>(v));
    for (int i = 0; i < 4; i++) tiff.push_back(static_cast<unsigned char>(count >> (8 * i)));
    for (int i = 0; i < 4; i++) tiff.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  entry(0x010F, 2, 4, 0x00435A59);  // "YZC\0" inline
  // The pointer must equal the place where the GPS IFD is appended below: header 8, count 2, two
  // entries 24 and next-IFD offset 4 give 38.
  if (gps) entry(0x8825, 4, 1, 8 + 2 + 2 * 12 + 4);
  tiff.insert(tiff.end(), 4, 0);
  if (gps) {
    tiff.push_back(1);
    tiff.push_back(0);
    entry(0x0001, 2, 2, 'N');
    tiff.insert(tiff.end(), 4, 0);
  }
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE1};
  // The segment length counts its own two bytes and the six of the Exif mark, hence + 8. It is
  // big-endian, unlike the TIFF data: with GPS, 56 + 8 = 64 is stored as 00 40.
  const int len = static_cast<int>(tiff.size()) + 8;
  b.push_back(static_cast<unsigned char>(len >> 8));
  b.push_back(static_cast<unsigned char>(len));
  Bytes id = bytes(std::string("Exif\0\0", 6));
  b.insert(b.end(), id.begin(), id.end());
  b.insert(b.end(), tiff.begin(), tiff.end());
  b.insert(b.end(), 8, 0x55);
  if (endMarker) {
    b.push_back(0xFF);
    b.push_back(0xD9);
  }
  return b;
}

TEST(BlobType, LeadingBytesAndBounds) {
  Bytes geometry(45, 0);
  geometry[1] = 1;
  geometry[38] = 0x7C;
  geometry[44] = 0xFE;
  // The shorter copy gets its end mark on its own last byte, so only the size tells it from the
  // accepted blob.
  Bytes geometry44(geometry.begin(), geometry.begin() + 44);
  geometry44[43] = 0xFE;
  // "Exif" stands at offset 6, where an EXIF JPEG has it too; the TIFF signature must still
  // decide.
  Bytes tiffExif = bytes(std::string("MM\0*\0\0Exif", 10));
  Bytes jfifAnywhere = bytes(std::string("abcdefJFIFxyz", 13));
  Bytes webp = bytes(std::string("RIFF\0\0\0\0WEBPVP8 \0", 17));
  Bytes webpLossless = bytes(std::string("RIFF\0\0\0\0WEBPVP8L\0", 17));
  // Several pairs pin the length rule: a signature alone is unknown, and one more byte makes it
  // count, as with the four and five bytes of "II*".
  struct Case {
    const char *what;
    Bytes blob;
    int expect;
  } cases[] = {
      {"TIFF II alone", bytes(std::string("II*\0", 4)), VESK_BLOB_UNKNOWN},
      {"TIFF II", bytes(std::string("II*\0x", 5)), VESK_BLOB_TIFF},
      {"TIFF MM with Exif at 6", tiffExif, VESK_BLOB_TIFF},
      {"PDF magic alone", bytes("%PDF-"), VESK_BLOB_UNKNOWN},
      {"PDF", bytes("%PDF-1"), VESK_BLOB_PDF},
      {"ZIP", bytes(std::string("PK\x03\x04x", 5)), VESK_BLOB_ZIP},
      {"GIF89a alone", bytes("GIF89a"), VESK_BLOB_UNKNOWN},
      {"GIF87a", bytes("GIF87a;"), VESK_BLOB_GIF},
      {"PNG", bytes("\x89PNG\r\n\x1a\nx"), VESK_BLOB_PNG},
      {"JPEG JFIF", bytes(std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)), VESK_BLOB_JPEG},
      {"JFIF without FF D8", jfifAnywhere, VESK_BLOB_JPEG},
      {"JPEG SOI EOI", bytes("\xFF\xD8xx\xFF\xD9"), VESK_BLOB_JPEG},
      {"EXIF", exifJpeg(false), VESK_BLOB_EXIF},
      {"EXIF without FF D9", exifJpeg(false, false), VESK_BLOB_EXIF},
      {"EXIF with GPS", exifJpeg(true), VESK_BLOB_EXIF_GPS},
      {"WebP", webp, VESK_BLOB_WEBP},
      {"WebP lossless", webpLossless, VESK_BLOB_UNKNOWN},
      {"geometry", geometry, VESK_BLOB_GEOMETRY},
      {"geometry of 44 bytes", geometry44, VESK_BLOB_UNKNOWN},
      {"GeoPackage", bytes(std::string("GP\0\x01\0\0\0\0", 8)), VESK_BLOB_GPB},
      {"text", bytes("hello world"), VESK_BLOB_UNKNOWN},
  };
  for (const auto &c : cases)
    EXPECT_EQ(veskGuessBlobType(c.blob.data(), static_cast<int>(c.blob.size())), c.expect) << c.what;
  EXPECT_EQ(veskGuessBlobType(nullptr, 10), VESK_BLOB_UNKNOWN);
  EXPECT_EQ(veskGuessBlobType(geometry.data(), 0), VESK_BLOB_UNKNOWN);
}

TEST(BlobType, XmlBlobInBothForms) {
  static const char doc[] = "<?xml version=\"1.0\"?><a><b>text</b></a>";
  for (int compressed : {0, 1}) {
    unsigned char *blob = nullptr;
    int size = 0;
    veskXmlToBlob(nullptr, reinterpret_cast<const unsigned char *>(doc), static_cast<int>(sizeof(doc) - 1), compressed,
                  nullptr, &blob, &size, nullptr, nullptr);
    ASSERT_NE(blob, nullptr) << compressed;
    EXPECT_EQ(veskGuessBlobType(blob, size), VESK_BLOB_XML) << compressed;
    // Without its last byte the blob is no longer taken for XML, so the end counts as well as the
    // start.
    EXPECT_EQ(veskGuessBlobType(blob, size - 1), VESK_BLOB_UNKNOWN) << compressed;
    std::free(blob);
  }
}

TEST(ExifTags, SegmentChecksAndLoops) {
  const Bytes good = exifJpeg(true);
  veskExifTagList *list = veskGetExifTags(good.data(), static_cast<int>(good.size()));
  ASSERT_NE(list, nullptr);
  // The three tags are Make, the GPS pointer itself and the one entry of the GPS IFD, which comes
  // last and carries the Gps flag.
  EXPECT_EQ(veskGetExifTagsCount(list), 3);
  EXPECT_STREQ(veskGetExifTagByPos(list, 0)->StringValue, "YZC");
  EXPECT_EQ(veskGetExifTagByPos(list, 2)->Gps, 1);
  EXPECT_EQ(veskGetExifTagByPos(list, 3), nullptr);
  EXPECT_EQ(veskGetExifTagByPos(list, -1), nullptr);
  veskExifTagsFree(list);
  // Damaged copies: every prefix, and each header byte changed.
  for (std::size_t n = 0; n < good.size(); n++) veskExifTagsFree(veskGetExifTags(good.data(), static_cast<int>(n)));
  struct Damage {
    std::size_t at;
    unsigned char value;
  } damages[] = {{6, 'e'}, {10, 1}, {12, 'X'}, {14, 0}, {4, 0xFF}};
  // Offsets 6 and 10 hit the Exif mark, 12 and 14 the TIFF header. Setting byte 4 to FF turns the
  // length 64 into 65344, far beyond the data.
  for (const auto &d : damages) {
    Bytes b = good;
    b[d.at] = d.value;
    EXPECT_EQ(veskGetExifTags(b.data(), static_cast<int>(b.size())), nullptr) << d.at;
  }
  // A GPS pointer that points at IFD0 itself is not followed: IFD0 was read already.
  Bytes loop = good;
  // This is the low byte of the GPS pointer's value: TIFF start 12, header 8, count 2, first entry
  // 12, then 8 into the second entry. It changes 38 to 8, the offset of IFD0.
  loop[12 + 8 + 2 + 12 + 8] = 8;
  list = veskGetExifTags(loop.data(), static_cast<int>(loop.size()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(veskGetExifTagsCount(list), 2);
  veskExifTagsFree(list);
  EXPECT_EQ(veskGetExifTags(good.data(), 13), nullptr);
}

}  // namespace
