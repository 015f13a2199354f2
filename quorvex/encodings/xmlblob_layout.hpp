// Internal: the XmlBLOB byte layout that every reader of such a BLOB checks first: the flag
// bits, the header items and the structural check. The XML documents build on it; the BLOB
// classifier uses the check without needing the documents.
#ifndef QUORVEX_ENCODINGS_XMLBLOB_LAYOUT_HPP
#define QUORVEX_ENCODINGS_XMLBLOB_LAYOUT_HPP

namespace quorvex::xmlblob {

constexpr unsigned char kFlagLittleEndian = 0x01;
constexpr unsigned char kFlagCompressed = 0x02;
constexpr unsigned char kFlagValidated = 0x04;
constexpr unsigned char kFlagSld = 0x08;
constexpr unsigned char kFlagRasterStyle = 0x10;
constexpr unsigned char kFlagSvg = 0x20;
constexpr unsigned char kFlagVectorStyle = 0x40;
constexpr unsigned char kFlagIsoMetadata = 0x80;
constexpr unsigned char kKindBits = 0xF8;

struct ByteSpan {
  const unsigned char *data = nullptr;
  int size = 0;
};

enum ItemIndex { kFileId = 0, kParentId, kName, kTitle, kAbstract, kGeometry, kItemCount };

// A BLOB that passed the structural check; spans point into the BLOB.
struct XmlBlobView {
  unsigned char flags = 0;
  bool littleEndian = true;
  bool previousLayout = false;
  int documentLength = 0;
  int storedLength = 0;
  ByteSpan uri;
  ByteSpan items[kItemCount];
  ByteSpan payload;
};

// True when the BLOB has the XmlBLOB structure, its lengths agree and its CRC holds.
bool readXmlBlob(const unsigned char *blob, int size, XmlBlobView &view);
constexpr unsigned char kLayoutCurrent = 0xAC;
constexpr unsigned char kLayoutPrevious = 0xAB;
constexpr unsigned char kItemMarkers[kItemCount] = {0xCA, 0xDA, 0xDE, 0xDB, 0xDC, 0xDD};

}  // namespace quorvex::xmlblob

#endif
