// The XmlBLOB byte layout: the structural check every reader runs first, the writer, the
// flag tests, the header item readers and the switch between plain and compressed payloads.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvex/geometry/geometry.h"
#include "quorvex/xml/xml_internal.h"
#include "quorvex/runtime/message_log_internal.h"

namespace quorvex::xml {

// Each reader lets readXmlBlob check the blob and fill an XmlBlobView, then tests a flag or copies
// a piece out of it. Writing goes the other way: a BlobParts is filled and writeXmlBlob lays it
// out in one buffer. Changing the compression joins the two, turning a view back into parts and
// swapping the payload. Buffers handed out come from malloc and are the caller's to free. A blob
// that fails the check gives null from the readers of content and -1 from the flag and size
// queries.
unsigned char *documentBytes(const XmlBlobView &view) {
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(view.documentLength) + 1));
  if (out == nullptr) return nullptr;
  if ((view.flags & kFlagCompressed) != 0) {
    // Carries the buffer's capacity in and the unpacked size out. Both checks are needed: a stream
    // that unpacks cleanly to fewer bytes than the header states is refused too.
    uLongf got = static_cast<uLongf>(view.documentLength);
    const int rc = uncompress(out, &got, view.payload.data, static_cast<uLong>(view.payload.size));
    if (rc != Z_OK || got != static_cast<uLongf>(view.documentLength)) {
      quorvex::logMessage("XmlBLOB DEFLATE uncompress error\n");
      std::free(out);
      return nullptr;
    }
  } else if (view.documentLength > 0) {
    std::memcpy(out, view.payload.data, static_cast<size_t>(view.documentLength));
  }
  // The extra byte allocated above holds a terminator that documentLength does not count, so an
  // empty document still yields a valid one-byte buffer.
  out[view.documentLength] = 0;
  return out;
}

// Keeps the flags that describe the document and drops the rest, because writeXmlBlob sets the
// byte order, compressed and validated flags itself. A compressed flag carried over would mark an
// unpacked payload as packed. The SLD flag survives only together with the vector flag.
unsigned char kindBits(unsigned char flags) {
  unsigned char kind = 0;
  if (flags & kFlagIsoMetadata) kind |= kFlagIsoMetadata;
  if (flags & kFlagVectorStyle) kind |= kFlagVectorStyle;
  if (flags & kFlagRasterStyle) kind |= kFlagRasterStyle;
  if ((flags & kFlagVectorStyle) && (flags & kFlagSld)) kind |= kFlagSld;
  if (flags & kFlagSvg) kind |= kFlagSvg;
  return kind;
}

bool writeXmlBlob(const BlobParts &parts, unsigned char **result, int *size) {
  *result = nullptr;
  *size = 0;
  // The URI length is stored in a signed 16-bit field. Unlike an item, a longer URI fails the
  // whole write.
  if (parts.uri.size() > 32767) return false;
  // The 39 fixed bytes are 14 up to and including 0xBA, 3 for each of six items (length and
  // marker), and 7 for 0xCB, 0xBC, the checksum and the last byte. A 100-byte payload with no URI
  // and no items gives 139. Another item or header field has to change this number, or the writes
  // below overrun the buffer. The sum is a long long so that it cannot wrap before the limit is
  // tested.
  long long total = 39 + static_cast<long long>(parts.uri.size()) + parts.payloadLength;
  int lengths[kItemCount];
  for (int i = 0; i < kItemCount; i++) {
    // A text the 16-bit length cannot hold is left out rather than written with a wrong length.
    lengths[i] = parts.items[i].size() > 32767 ? 0 : static_cast<int>(parts.items[i].size());
    total += lengths[i];
  }
  if (total > 0x7FFFFFFF || parts.payloadLength < 0) return false;
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(total)));
  if (out == nullptr) return false;
  const int arch = veskEndianArch();
  unsigned char flags = kFlagLittleEndian | parts.kind;
  if (parts.compressed) flags |= kFlagCompressed;
  if (!parts.uri.empty()) flags |= kFlagValidated;
  unsigned char *p = out;
  *p++ = 0x00;
  *p++ = flags;
  *p++ = kLayoutCurrent;
  // First the size of the plain text, then the size of the payload as stored; they are equal when
  // it is not compressed. documentBytes needs the first to size its buffer.
  veskExport32(p, parts.documentLength, 1, arch);
  p += 4;
  veskExport32(p, parts.payloadLength, 1, arch);
  p += 4;
  veskExport16(p, static_cast<short>(parts.uri.size()), 1, arch);
  p += 2;
  *p++ = 0xBA;
  if (!parts.uri.empty()) std::memcpy(p, parts.uri.data(), parts.uri.size());
  p += parts.uri.size();
  for (int i = 0; i < kItemCount; i++) {
    // An empty item still writes its zero length and its marker, so the items keep their places
    // and the fixed size above holds.
    veskExport16(p, static_cast<short>(lengths[i]), 1, arch);
    p[2] = kItemMarkers[i];
    p += 3;
    if (lengths[i] > 0) std::memcpy(p, parts.items[i].data(), static_cast<size_t>(lengths[i]));
    p += lengths[i];
  }
  *p++ = 0xCB;
  if (parts.payloadLength > 0) std::memcpy(p, parts.payload, static_cast<size_t>(parts.payloadLength));
  p += parts.payloadLength;
  *p++ = 0xBC;
  // The checksum covers everything from the first byte through 0xBC, so it must be computed after
  // all of that is written. It leaves out itself and the closing 0xDD.
  const uLong crc = crc32(0L, out, static_cast<uInt>(p - out));
  veskExportU32(p, static_cast<unsigned int>(crc), 1, arch);
  p += 4;
  *p++ = 0xDD;
  *result = out;
  *size = static_cast<int>(total);
  return true;
}

// Returns null for an empty piece, so a caller cannot tell an absent item from an empty one. The
// copy is zero-terminated for use as a C string.
char *copyBytes(const unsigned char *bytes, int length) {
  if (bytes == nullptr || length <= 0) return nullptr;
  auto *out = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, bytes, static_cast<size_t>(length));
  out[length] = 0;
  return out;
}

namespace {

// Has three outcomes: 1 set, 0 clear, -1 not a valid XmlBLOB. A caller that treats the result as a
// boolean would take an invalid blob for a yes.
int flagTest(const unsigned char *blob, int size, unsigned char bit) {
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view)) return -1;
  return (view.flags & bit) != 0 ? 1 : 0;
}

char *itemText(const unsigned char *blob, int size, int index) {
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view)) return nullptr;
  return copyBytes(view.items[index].data, view.items[index].size);
}

}  // namespace
}  // namespace quorvex::xml

using namespace quorvex::xml;

extern "C" {

int veskIsValidXmlBlob(const unsigned char *blob, int size) {
  XmlBlobView view;
  return readXmlBlob(blob, size, view) ? 1 : 0;
}

int veskIsCompressedXmlBlob(const unsigned char *blob, int size) { return flagTest(blob, size, kFlagCompressed); }
int veskIsSchemaValidatedXmlBlob(const unsigned char *blob, int size) { return flagTest(blob, size, kFlagValidated); }
int veskIsIsoMetadataXmlBlob(const unsigned char *blob, int size) { return flagTest(blob, size, kFlagIsoMetadata); }
int veskIsSldSeVectorStyleXmlBlob(const unsigned char *blob, int size) {
  return flagTest(blob, size, kFlagVectorStyle);
}
int veskIsSldSeRasterStyleXmlBlob(const unsigned char *blob, int size) {
  return flagTest(blob, size, kFlagRasterStyle);
}
int veskIsSvgXmlBlob(const unsigned char *blob, int size) { return flagTest(blob, size, kFlagSvg); }

// Needs both flags, so a bare FeatureTypeStyle, which is a vector style without the SLD flag,
// gives 0.
int veskIsSldStyleXmlBlob(const unsigned char *blob, int size) {
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view)) return -1;
  return (view.flags & kFlagVectorStyle) && (view.flags & kFlagSld) ? 1 : 0;
}

// The size of the plain text even when the payload is compressed, not the size of the blob.
int veskXmlBlobGetDocumentSize(const unsigned char *blob, int size) {
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view)) return -1;
  return view.documentLength;
}

char *veskXmlBlobGetSchemaURI(const unsigned char *blob, int size) {
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view)) return nullptr;
  return copyBytes(view.uri.data, view.uri.size);
}

char *veskXmlBlobGetFileId(const unsigned char *blob, int size) { return itemText(blob, size, kFileId); }
char *veskXmlBlobGetParentId(const unsigned char *blob, int size) { return itemText(blob, size, kParentId); }
char *veskXmlBlobGetName(const unsigned char *blob, int size) { return itemText(blob, size, kName); }
char *veskXmlBlobGetTitle(const unsigned char *blob, int size) { return itemText(blob, size, kTitle); }
char *veskXmlBlobGetAbstract(const unsigned char *blob, int size) { return itemText(blob, size, kAbstract); }

// The bytes are binary and get no terminator, so *geom_size is the sole guide to their end. No
// geometry and an invalid blob both leave null and 0.
void veskXmlBlobGetGeometry(const unsigned char *blob, int size, unsigned char **geom, int *geom_size) {
  *geom = nullptr;
  *geom_size = 0;
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view) || view.items[kGeometry].size == 0) return;
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(view.items[kGeometry].size)));
  if (out == nullptr) return;
  std::memcpy(out, view.items[kGeometry].data, static_cast<size_t>(view.items[kGeometry].size));
  *geom = out;
  *geom_size = view.items[kGeometry].size;
}

// Builds a new blob even when the payload is already in the wanted form; the input is not
// modified.
void veskXmlBlobCompression(const unsigned char *blob, int size, int compressed, unsigned char **result,
                            int *result_size) {
  *result = nullptr;
  *result_size = 0;
  try {
    XmlBlobView view;
    if (!readXmlBlob(blob, size, view)) return;
    BlobParts parts;
    parts.kind = kindBits(view.flags);
    parts.documentLength = view.documentLength;
    parts.uri.assign(reinterpret_cast<const char *>(view.uri.data), static_cast<size_t>(view.uri.size));
    for (int i = 0; i < kItemCount; i++)
      parts.items[i].assign(reinterpret_cast<const char *>(view.items[i].data),
                            static_cast<size_t>(view.items[i].size));
    const bool isCompressed = (view.flags & kFlagCompressed) != 0;
    const bool wantCompressed = compressed != 0;
    parts.compressed = wantCompressed;
    // The texts are copied before this buffer is allocated, so running out of memory there leaves
    // nothing to free.
    unsigned char *work = nullptr;
    // The stored payload is reused as it is, without unpacking and packing it again.
    if (wantCompressed == isCompressed) {
      parts.payload = view.payload.data;
      parts.payloadLength = view.payload.size;
    } else if (wantCompressed) {
      // The payload is plain in this branch, so documentLength is also the number of bytes to
      // pack.
      uLongf bound = compressBound(static_cast<uLong>(view.documentLength));
      work = static_cast<unsigned char *>(std::malloc(bound));
      if (work == nullptr) return;
      if (compress(work, &bound, view.payload.data, static_cast<uLong>(view.documentLength)) != Z_OK ||
          bound > 0x7FFFFFFF) {
        quorvex::logMessage("XmlBLOB DEFLATE compress error\n");
        std::free(work);
        return;
      }
      parts.payload = work;
      parts.payloadLength = static_cast<int>(bound);
    } else {
      work = documentBytes(view);
      if (work == nullptr) return;
      parts.payload = work;
      parts.payloadLength = view.documentLength;
    }
    // The writer copies the payload into its own buffer, so work can be freed whether or not the
    // write succeeded.
    writeXmlBlob(parts, result, result_size);
    std::free(work);
  } catch (const std::bad_alloc &) {
    *result = nullptr;
    *result_size = 0;
  }
}

}  // extern "C"
