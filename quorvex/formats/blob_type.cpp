// The kind of a BLOB, judged by its leading bytes (and, for JPEG, its trailing bytes and
// its EXIF segment).
#include <cstring>

#include "quorvex/encodings/blob_layout.hpp"
#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/xmlblob_layout.hpp"
#include "quorvex/formats/formats.h"

namespace {

// Reads n bytes unconditionally, so each caller tests size first. The explicit count lets a
// signature contain NUL bytes, as the TIFF ones do, where a string comparison would stop early.
bool starts(const unsigned char *b, const char *magic, int n) {
  return std::memcmp(b, magic, static_cast<std::size_t>(n)) == 0;
}

}  // namespace

// The first match wins: fixed signatures are compared before the structural checks of geometry,
// XmlBLOB and GPB.
extern "C" veskBlobType veskGuessBlobType(const unsigned char *b, int size) {
  if (b == nullptr || size <= 0) return VESK_BLOB_UNKNOWN;
  if (size > 4 && (starts(b, "MM\x00\x2A", 4) || starts(b, "II\x2A\x00", 4))) return VESK_BLOB_TIFF;
  if (size > 5 && starts(b, "%PDF-", 5)) return VESK_BLOB_PDF;
  if (size > 4 && starts(b, "PK\x03\x04", 4)) return VESK_BLOB_ZIP;
  if (size > 6 && (starts(b, "GIF87a", 6) || starts(b, "GIF89a", 6))) return VESK_BLOB_GIF;
  if (size > 8 && starts(b, "\x89PNG\r\n\x1a\n", 8)) return VESK_BLOB_PNG;
  bool jpeg = false;
  // Start and end markers together suffice, so a JPEG whose first segment is neither JFIF nor Exif
  // still counts.
  if (size > 4 && b[0] == 0xFF && b[1] == 0xD8 && b[size - 2] == 0xFF && b[size - 1] == 0xD9) jpeg = true;
  if (size > 4 && starts(b, "\xFF\xD8\xFF\xE0", 4)) jpeg = true;
  if (size > 10 && (std::memcmp(b + 6, "JFIF", 4) == 0 || std::memcmp(b + 6, "Exif", 4) == 0)) jpeg = true;
  if (jpeg) {
    veskExifTagList *tags = veskGetExifTags(b, size);
    if (tags == nullptr) return VESK_BLOB_JPEG;
    bool gps = false;
    // One tag with Gps set decides, so the walk stops there; the result is kept in a local because
    // the list is freed before returning.
    for (const veskExifTag *t = tags->First; t != nullptr && !gps; t = t->Next) gps = t->Gps != 0;
    veskExifTagsFree(tags);
    return gps ? VESK_BLOB_EXIF_GPS : VESK_BLOB_EXIF;
  }
  // Bytes 4 to 7 hold the RIFF chunk size, which varies by file, so they are not compared.
  if (size > 16 && starts(b, "RIFF", 4) && std::memcmp(b + 8, "WEBPVP8 ", 8) == 0) return VESK_BLOB_WEBP;
  quorvex::blob::Header header;
  if (quorvex::blob::readHeader(b, static_cast<size_t>(size), &header)) return VESK_BLOB_GEOMETRY;
  quorvex::xmlblob::XmlBlobView xml;
  if (quorvex::xmlblob::readXmlBlob(b, size, xml)) return VESK_BLOB_XML;
  if (veskIsValidGPB(b, size)) return VESK_BLOB_GPB;
  return VESK_BLOB_UNKNOWN;
}
