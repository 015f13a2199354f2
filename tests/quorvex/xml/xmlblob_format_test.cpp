// The XmlBLOB byte layout: the fixed minimal BLOB, both byte orders, the previous layout,
// flag tests, compression switching and damaged BLOBs.
#include <gtest/gtest.h>

#include "xml_test_util.h"

using namespace xmltest;

namespace {

// Checks the library's XmlBLOB readers and its compression switch against bytes whose layout the
// tests know. The first test ties assemble to a literal byte list, and the comparisons of whole
// BLOBs further down rest on that agreement. Later tests vary byte order, layout, flags and
// compression, then damage BLOBs and expect each one to be refused. The library sees the bytes
// through an Exact block, so a read past the end shows up under the sanitizers.
TEST(XmlBlobLayout, MinimalBlobIsValidAndEmpty) {
  // Fourteen bytes up to the URI marker, six empty items of three bytes, the two payload markers,
  // four CRC bytes and the end marker make 39.
  const Bytes minimal = {0x00, 0x01, 0xAC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0xBA, 0x00, 0x00, 0xCA, 0x00, 0x00, 0xDA, 0x00, 0x00, 0xDE, 0x00, 0x00, 0xDB,
                         0x00, 0x00, 0xDC, 0x00, 0x00, 0xDD, 0xCB, 0xBC, 0x53, 0x52, 0x14, 0x92, 0xDD};
  ASSERT_EQ(minimal.size(), 39u);
  EXPECT_EQ(assemble(BlobParts{}), minimal);
  Exact e(minimal);
  EXPECT_EQ(veskIsValidXmlBlob(e.data, e.size), 1);
  EXPECT_EQ(veskXmlBlobGetDocumentSize(e.data, e.size), 0);
  EXPECT_EQ(veskIsCompressedXmlBlob(e.data, e.size), 0);
  // An item of length 0 reads back as null, not as an empty string; take keeps the two apart by
  // answering "<null>".
  EXPECT_EQ(take(veskXmlBlobGetSchemaURI(e.data, e.size)), "<null>");
  EXPECT_EQ(take(veskXmlBlobGetFileId(e.data, e.size)), "<null>");
  EXPECT_EQ(take(veskXmlBlobGetParentId(e.data, e.size)), "<null>");
  EXPECT_EQ(take(veskXmlBlobGetName(e.data, e.size)), "<null>");
  EXPECT_EQ(take(veskXmlBlobGetTitle(e.data, e.size)), "<null>");
  EXPECT_EQ(take(veskXmlBlobGetAbstract(e.data, e.size)), "<null>");
  unsigned char *g = nullptr;
  // Starts at a value other than 0, so that the check below proves the call itself stored the 0.
  int gs = 7;
  veskXmlBlobGetGeometry(e.data, e.size, &g, &gs);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(gs, 0);
}

TEST(XmlBlobLayout, ItemsReadBackInBothOrdersAndLayouts) {
  for (bool little : {true, false}) {
    for (bool previous : {false, true}) {
      BlobParts s;
      s.little = little;
      s.previous = previous;
      // Bit 0x01 has to agree with s.little, since assemble does not link them: 0x85 for
      // little-endian, 0x84 for big-endian.
      s.flags = static_cast<unsigned char>((little ? 0x01 : 0x00) | 0x04 | 0x80);
      s.uri = "schema.xsd";
      s.fileId = "fid";
      s.parentId = "pid";
      // The previous layout has no place for a name, and the rewritten BLOB expected below, made
      // from the same parts, must then carry an empty one.
      s.name = previous ? "" : "nm";
      s.title = "A title";
      s.abstract = "An abstract";
      s.geometry = {1, 2, 3};
      s.payload = bytesOf("<a/>");
      const Bytes b = assemble(s);
      SCOPED_TRACE(std::string(little ? "LE" : "BE") + (previous ? " previous" : " current"));
      Exact e(b);
      ASSERT_EQ(veskIsValidXmlBlob(e.data, e.size), 1);
      EXPECT_EQ(veskIsIsoMetadataXmlBlob(e.data, e.size), 1);
      EXPECT_EQ(veskIsSchemaValidatedXmlBlob(e.data, e.size), 1);
      EXPECT_EQ(veskXmlBlobGetDocumentSize(e.data, e.size), 4);
      EXPECT_EQ(take(veskXmlBlobGetSchemaURI(e.data, e.size)), "schema.xsd");
      EXPECT_EQ(take(veskXmlBlobGetFileId(e.data, e.size)), "fid");
      EXPECT_EQ(take(veskXmlBlobGetParentId(e.data, e.size)), "pid");
      EXPECT_EQ(take(veskXmlBlobGetName(e.data, e.size)), previous ? "<null>" : "nm");
      EXPECT_EQ(take(veskXmlBlobGetTitle(e.data, e.size)), "A title");
      EXPECT_EQ(take(veskXmlBlobGetAbstract(e.data, e.size)), "An abstract");
      unsigned char *g = nullptr;
      int gs = 0;
      veskXmlBlobGetGeometry(e.data, e.size, &g, &gs);
      EXPECT_EQ(takeBytes(g, gs), (Bytes{1, 2, 3}));

      // Rewritten in the current layout, little-endian, with an empty name item.
      unsigned char *out = nullptr;
      int n = 0;
      veskXmlBlobCompression(e.data, e.size, 0, &out, &n);
      // The payload stays plain, so only byte order, layout and flags differ from the input. For
      // the previous layout 77 bytes go in and 80 come out, the three more being the empty name
      // item.
      BlobParts expected = s;
      expected.little = true;
      expected.previous = false;
      expected.flags = 0x01 | 0x04 | 0x80;
      EXPECT_EQ(takeBytes(out, n), assemble(expected));
    }
  }
}

TEST(XmlBlobLayout, FlagTestsFollowTheKindBits) {
  struct Row {
    unsigned char kind;
    int iso, vector, raster, sld, svg;
  };
  // Bit 0x08 counts only together with a style bit: 0x48 is an SLD style, while 0x40 and 0x08
  // alone are not. Vector and raster are independent bits, so 0x58 answers 1 to both.
  const Row rows[] = {
      {0x00, 0, 0, 0, 0, 0}, {0x80, 1, 0, 0, 0, 0}, {0x40, 0, 1, 0, 0, 0}, {0x10, 0, 0, 1, 0, 0},
      {0x48, 0, 1, 0, 1, 0}, {0x58, 0, 1, 1, 1, 0}, {0x20, 0, 0, 0, 0, 1}, {0x08, 0, 0, 0, 0, 0},
  };
  for (const Row &r : rows) {
    BlobParts s;
    s.flags = static_cast<unsigned char>(0x01 | r.kind);
    // The assembled vector is a temporary; Exact copies it in its constructor, so nothing points
    // into it afterwards.
    Exact e(assemble(s));
    SCOPED_TRACE(static_cast<int>(r.kind));
    EXPECT_EQ(veskIsIsoMetadataXmlBlob(e.data, e.size), r.iso);
    EXPECT_EQ(veskIsSldSeVectorStyleXmlBlob(e.data, e.size), r.vector);
    EXPECT_EQ(veskIsSldSeRasterStyleXmlBlob(e.data, e.size), r.raster);
    EXPECT_EQ(veskIsSldStyleXmlBlob(e.data, e.size), r.sld);
    EXPECT_EQ(veskIsSvgXmlBlob(e.data, e.size), r.svg);
  }
}

TEST(XmlBlobLayout, CompressionRoundTripKeepsEverythingElse) {
  const std::string doc = "<?xml version=\"1.0\"?><root><x>" + std::string(500, 'y') + "</x></root>";
  BlobParts plain;
  plain.flags = 0x01 | 0x48;
  plain.name = "style";
  plain.payload = bytesOf(doc);
  const Bytes p = assemble(plain);
  Exact e(p);
  unsigned char *out = nullptr;
  int n = 0;
  veskXmlBlobCompression(e.data, e.size, 1, &out, &n);
  const Bytes c = takeBytes(out, n);
  BlobParts packed = plain;
  packed.flags |= 0x02;
  // The document length stays that of the inflated text, 541 bytes, while assemble takes the
  // stored length from the zlib stream.
  packed.documentLength = static_cast<int>(doc.size());
  packed.payload = zlibOf(doc);
  // Equality of whole BLOBs also demands the very same zlib stream, so the library has to compress
  // just as zlibOf does, with zlib's default level.
  EXPECT_EQ(c, assemble(packed));
  Exact ec(c);
  EXPECT_EQ(veskIsCompressedXmlBlob(ec.data, ec.size), 1);
  // Compressing again answers an equal BLOB; decompressing answers the original.
  veskXmlBlobCompression(ec.data, ec.size, 1, &out, &n);
  EXPECT_EQ(takeBytes(out, n), c);
  veskXmlBlobCompression(ec.data, ec.size, 0, &out, &n);
  EXPECT_EQ(takeBytes(out, n), p);
  veskXmlFromBlob(ec.data, ec.size, -1, &out, &n);
  EXPECT_EQ(takeBytes(out, n), bytesOf(doc));
}

TEST(XmlBlobLayout, StructuralRefusals) {
  BlobParts good;
  good.title = "t";
  good.payload = bytesOf("<a/>");
  const Bytes ok = assemble(good);
  struct Case {
    const char *what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Changes one byte of a copy and leaves the stored CRC as it was. Of the bytes patched this way,
  // only the end marker lies outside the range the CRC covers.
  auto patched = [&](size_t at, unsigned char v) {
    Bytes b = ok;
    b[at] = v;
    return b;
  };
  cases.push_back({"start marker", patched(0, 0x01)});
  cases.push_back({"layout marker", patched(2, 0xAD)});
  cases.push_back({"URI marker", patched(13, 0xBB)});
  cases.push_back({"end marker", patched(ok.size() - 1, 0xDE)});
  cases.push_back({"payload end marker", patched(ok.size() - 6, 0xBD)});
  // Turns the '/' of "<a/>" into 'b': all markers and lengths still fit, and only the checksum can
  // tell.
  cases.push_back({"payload byte (CRC)", patched(ok.size() - 8, 'b')});
  {
    BlobParts s = good;
    s.documentLength = 5;  // plain payload of 4 bytes claiming 5
    cases.push_back({"plain length mismatch", assemble(s)});
  }
  {
    // assemble computes the CRC over the claimed length too, so the checksum matches and the
    // length itself has to give the BLOB away.
    BlobParts s = good;
    s.flags |= 0x02;
    s.documentLength = 0x7FFFFFF0;  // far beyond what 4 bytes could inflate to
    cases.push_back({"impossible inflated length", assemble(s)});
  }
  {
    Bytes b = ok;  // stored length one more than the payload, CRC made right again
    // Lowest byte of the little-endian stored length, which was 4. The CRC then covers all but the
    // last five bytes, its own four and the end marker.
    b[7] = 5;
    const uLong crc = crc32(0L, b.data(), static_cast<uInt>(b.size() - 5));
    for (int i = 0; i < 4; i++) b[b.size() - 5 + i] = static_cast<unsigned char>(crc >> (8 * i));
    cases.push_back({"stored length mismatch", b});
  }
  {
    Bytes b = ok;  // URI length that runs past the end
    // With the next byte this makes 0x7FFF, a URI of 32767 bytes in a BLOB of 44.
    b[11] = 0xFF;
    b[12] = 0x7F;
    cases.push_back({"URI length", b});
  }
  {
    Bytes b = ok;  // negative URI length
    // The length becomes 0x8000, which is -32768 when read as a signed 16-bit value.
    b[12] = 0x80;
    cases.push_back({"negative URI length", b});
  }
  // One byte less than the 39 of the smallest BLOB in the current layout.
  cases.push_back({"too short", Bytes(ok.begin(), ok.begin() + 38)});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Exact e(c.bytes);
    EXPECT_EQ(veskIsValidXmlBlob(e.data, e.size), 0);
    // The flag tests have three answers: 1 and 0 for a valid BLOB, -1 for one that is refused.
    // Only the validity test itself answers 0 here.
    EXPECT_EQ(veskIsSvgXmlBlob(e.data, e.size), -1);
    EXPECT_EQ(veskIsCompressedXmlBlob(e.data, e.size), -1);
    EXPECT_EQ(veskXmlBlobGetDocumentSize(e.data, e.size), -1);
    EXPECT_EQ(take(veskXmlBlobGetTitle(e.data, e.size)), "<null>");
    unsigned char *out = nullptr;
    int n = 0;
    veskXmlBlobCompression(e.data, e.size, 1, &out, &n);
    EXPECT_EQ(out, nullptr);
    veskXmlFromBlob(e.data, e.size, -1, &out, &n);
    EXPECT_EQ(out, nullptr);
  }
  // The length is a plausible one, so the null pointer alone has to cause the refusal.
  EXPECT_EQ(veskIsValidXmlBlob(nullptr, 39), 0);
}

TEST(XmlBlobLayout, EveryPrefixAndBitFlipIsRefusedWithoutOverRead) {
  ConnectionCache *cache = quorvex_alloc_connection();
  const std::string doc =
      "<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\" xmlns:gco=\"http://www.isotc211.org/2005/gco\">"
      "<gmd:fileIdentifier><gco:CharacterString>abc</gco:CharacterString></gmd:fileIdentifier></gmd:MD_Metadata>";
  for (int compressed : {0, 1}) {
    const Bytes b = build(cache, doc, compressed);
    ASSERT_FALSE(b.empty());
    // Runs from the empty prefix to one byte short of the whole; the full length is left out
    // because that BLOB is valid.
    for (size_t n = 0; n < b.size(); n++) {
      Bytes prefix(b.begin(), b.begin() + static_cast<long>(n));
      Exact e(prefix);
      ASSERT_EQ(veskIsValidXmlBlob(e.data, e.size), 0) << n;
      readEverything(prefix);
    }
    for (size_t i = 0; i < b.size(); i++) {
      for (int bit = 0; bit < 8; bit++) {
        Bytes flipped = b;
        // Flips one bit at a time. CRC-32 detects any single-bit change in the bytes it covers,
        // and flips in the CRC or the end marker break those fields directly.
        flipped[i] ^= static_cast<unsigned char>(1 << bit);
        Exact e(flipped);
        ASSERT_EQ(veskIsValidXmlBlob(e.data, e.size), 0) << i << ":" << bit;
        readEverything(flipped);
      }
    }
  }
  quorvex_cleanup_ex(cache);
}

}  // namespace
