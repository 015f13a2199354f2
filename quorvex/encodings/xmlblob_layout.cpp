// The structural check of an XmlBLOB: markers, lengths that stay inside the BLOB, a stored
// length that a DEFLATE stream could really expand to, and the CRC.
#include "quorvex/encodings/xmlblob_layout.hpp"

#include <zlib.h>

#include "quorvex/geometry/geometry.h"

namespace quorvex::xmlblob {
namespace {

// zlib cannot expand a stream by more than about 1032:1; a document length beyond that
// for the stored bytes is a lie and would only make us allocate for nothing.
constexpr long long kMaxInflateRatio = 1040;

int read16(const unsigned char *p, bool little) { return veskImport16(p, little ? 1 : 0, veskEndianArch()); }
int read32(const unsigned char *p, bool little) { return veskImport32(p, little ? 1 : 0, veskEndianArch()); }
unsigned int readU32(const unsigned char *p, bool little) { return veskImportU32(p, little ? 1 : 0, veskEndianArch()); }

}  // namespace

bool readXmlBlob(const unsigned char *blob, int size, XmlBlobView &view) {
  if (blob == nullptr) return false;
  const bool previous = size > 3 && blob[2] == kLayoutPrevious;
  const int minimum = previous ? 36 : 39;
  if (size < minimum) return false;
  if (blob[0] != 0x00 || blob[size - 1] != 0xDD || blob[size - 6] != 0xBC) return false;
  if (blob[2] != (previous ? kLayoutPrevious : kLayoutCurrent) || blob[13] != 0xBA) return false;
  view = XmlBlobView{};
  view.flags = blob[1];
  view.littleEndian = (blob[1] & kFlagLittleEndian) != 0;
  view.previousLayout = previous;
  view.documentLength = read32(blob + 3, view.littleEndian);
  view.storedLength = read32(blob + 7, view.littleEndian);
  const int uriLength = read16(blob + 11, view.littleEndian);
  const int limit = size - 6;  // the 0xBC: nothing of the header may reach it
  if (uriLength < 0 || view.documentLength < 0 || view.storedLength < 0) return false;
  long long pos = 14 + static_cast<long long>(uriLength);
  if (pos > limit) return false;
  view.uri = {blob + 14, uriLength};
  for (int i = 0; i < kItemCount; i++) {
    if (previous && i == kName) continue;
    if (pos + 3 > limit) return false;
    const int length = read16(blob + pos, view.littleEndian);
    if (length < 0 || blob[pos + 2] != kItemMarkers[i]) return false;
    if (pos + 3 + length > limit) return false;
    view.items[i] = {blob + pos + 3, length};
    pos += 3 + length;
  }
  if (pos >= limit || blob[pos] != 0xCB) return false;
  pos += 1;
  if (view.storedLength != limit - pos) return false;
  view.payload = {blob + pos, view.storedLength};
  if ((view.flags & kFlagCompressed) == 0) {
    if (view.documentLength != view.storedLength) return false;
  } else if (view.documentLength > kMaxInflateRatio * view.storedLength + 64) {
    return false;
  }
  const uLong crc = crc32(0L, blob, static_cast<uInt>(size - 5));
  return static_cast<unsigned int>(crc) == readU32(blob + size - 5, view.littleEndian);
}

}  // namespace quorvex::xmlblob
