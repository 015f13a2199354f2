// Helpers of the XML document tests: XmlBLOBs assembled byte by byte, independently of the
// library's writer, and owned results.
#ifndef TESTS_XML_XML_TEST_UTIL_H
#define TESTS_XML_XML_TEST_UTIL_H

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/quorvex.h"

namespace xmltest {

using Bytes = std::vector<unsigned char>;

// Lets a test describe an XmlBLOB by its fields and get the bytes from assemble, which writes
// markers, lengths, items and CRC through put and item. In the other direction, build has the
// library make a BLOB, while take and takeBytes turn its malloc'd results into owned values and
// free them. Exact gives a BLOB a heap block of its own, and readEverything runs a series of
// readers over one such block and drops their answers.
struct BlobParts {
  bool little = true;
  bool previous = false;  // the layout without the name item
  // assemble writes this byte as it stands and does not derive it from little, so a big-endian
  // BLOB also needs bit 0x01 cleared here.
  unsigned char flags = 0x01;
  int documentLength = -1;  // -1: the payload's length
  std::string uri, fileId, parentId, name, title, abstract;
  Bytes geometry;
  Bytes payload;
};

inline void put(Bytes &b, long long v, int n, bool little) {
  for (int i = 0; i < n; i++) {
    // Little-endian takes the lowest byte first, big-endian the highest: 0x0102 in two bytes
    // becomes 02 01 or 01 02.
    const int shift = little ? 8 * i : 8 * (n - 1 - i);
    b.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
  }
}

inline void item(Bytes &b, const std::string &text, unsigned char marker, bool little) {
  // An empty text still takes three bytes, a zero length and the marker; "nm" with marker 0xDE
  // gives 02 00 DE 6E 6D in little-endian.
  put(b, static_cast<long long>(text.size()), 2, little);
  b.push_back(marker);
  b.insert(b.end(), text.begin(), text.end());
}

inline Bytes assemble(const BlobParts &s) {
  Bytes b;
  b.push_back(0x00);
  b.push_back(s.flags);
  b.push_back(s.previous ? 0xAB : 0xAC);
  put(b, s.documentLength < 0 ? static_cast<long long>(s.payload.size()) : s.documentLength, 4, s.little);
  put(b, static_cast<long long>(s.payload.size()), 4, s.little);
  put(b, static_cast<long long>(s.uri.size()), 2, s.little);
  b.push_back(0xBA);
  b.insert(b.end(), s.uri.begin(), s.uri.end());
  item(b, s.fileId, 0xCA, s.little);
  item(b, s.parentId, 0xDA, s.little);
  if (!s.previous) item(b, s.name, 0xDE, s.little);
  item(b, s.title, 0xDB, s.little);
  item(b, s.abstract, 0xDC, s.little);
  item(b, std::string(s.geometry.begin(), s.geometry.end()), 0xDD, s.little);
  b.push_back(0xCB);
  b.insert(b.end(), s.payload.begin(), s.payload.end());
  b.push_back(0xBC);
  // The checksum is computed before put appends to b, so it covers everything from the start
  // marker through 0xBC, but neither itself nor the final 0xDD.
  put(b, static_cast<long long>(crc32(0L, b.data(), static_cast<uInt>(b.size()))), 4, s.little);
  b.push_back(0xDD);
  return b;
}

inline Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline Bytes zlibOf(const std::string &s) {
  // compress needs room for the worst case and sets n to the length it really used, hence the
  // resize afterwards.
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  Bytes out(n);
  compress(out.data(), &n, reinterpret_cast<const Bytef *>(s.data()), static_cast<uLong>(s.size()));
  out.resize(n);
  return out;
}

// A heap block of exactly the input's size, so that the sanitizers see any over-read.
struct Exact {
  // malloc(0) may return null, so an empty input gets one byte: the readers then see a real
  // pointer with size 0.
  explicit Exact(const Bytes &b)
      : size(static_cast<int>(b.size())), data(static_cast<unsigned char *>(std::malloc(b.empty() ? 1 : b.size()))) {
    if (!b.empty()) std::memcpy(data, b.data(), b.size());
  }
  ~Exact() { std::free(data); }
  Exact(const Exact &) = delete;
  Exact &operator=(const Exact &) = delete;
  int size;
  unsigned char *data;
};

// Takes a malloc'd text; "<null>" for NULL.
inline std::string take(char *text) {
  if (text == nullptr) return "<null>";
  std::string s(text);
  std::free(text);
  return s;
}

inline Bytes takeBytes(unsigned char *p, int n) {
  Bytes b;
  if (p != nullptr) b.assign(p, p + n);
  std::free(p);
  return b;
}

inline Bytes build(const ConnectionCache *cache, const std::string &xml, int compressed, const char *schema = nullptr) {
  // Stays null if the library stores nothing; the caller then gets an empty vector, which it can
  // test for.
  unsigned char *out = nullptr;
  int size = 0;
  veskXmlToBlob(cache, reinterpret_cast<const unsigned char *>(xml.data()), static_cast<int>(xml.size()), compressed,
                schema, &out, &size, nullptr, nullptr);
  return takeBytes(out, size);
}

// Every reader over a possibly damaged BLOB; it must answer without touching other bytes.
inline void readEverything(const Bytes &b) {
  Exact e(b);
  veskIsValidXmlBlob(e.data, e.size);
  veskIsCompressedXmlBlob(e.data, e.size);
  veskIsSldStyleXmlBlob(e.data, e.size);
  veskXmlBlobGetDocumentSize(e.data, e.size);
  std::free(veskXmlBlobGetSchemaURI(e.data, e.size));
  std::free(veskXmlBlobGetFileId(e.data, e.size));
  std::free(veskXmlBlobGetName(e.data, e.size));
  std::free(veskXmlBlobGetAbstract(e.data, e.size));
  unsigned char *g = nullptr;
  int gs = 0;
  veskXmlBlobGetGeometry(e.data, e.size, &g, &gs);
  std::free(g);
  unsigned char *out = nullptr;
  int n = 0;
  veskXmlFromBlob(e.data, e.size, 2, &out, &n);
  std::free(out);
  // The same out is freed again below, so this call has to store a new value in it even when it
  // refuses the BLOB.
  veskXmlBlobCompression(e.data, e.size, 1, &out, &n);
  std::free(out);
  std::free(veskXmlTextFromBlob(e.data, e.size, -1));
  std::free(veskXmlBlobGetEncoding(e.data, e.size));
}

}  // namespace xmltest

#endif
