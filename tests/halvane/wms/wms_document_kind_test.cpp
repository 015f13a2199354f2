// Capabilities documents that are something else (a feed, a web page, an image, an exception
// report) fail with what they are; a long document's parse reads the caller's abort check.
// The documents are served from the image cache's response store, so no server is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "halvane/wms/wms.h"
#include "halvane/wms/wms_internal.h"

namespace {

struct Loaded {
  hv2_wms_catalog *catalog;
  std::string error;
};

Loaded Load(const std::string &document, const hv2_wms_request_options *options = nullptr) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  const char *url = "http://127.0.0.1:9/wms?SERVICE=WMS&REQUEST=GetCapabilities";
  hv2_add_wms_cached_response(cache, url, reinterpret_cast<const unsigned char *>(document.data()),
                              static_cast<int>(document.size()));
  char *error = nullptr;
  hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, url, nullptr, options, &error);
  Loaded out{c, error != nullptr ? error : ""};
  std::free(error);
  hv2_destroy_wms_cache(cache);
  return out;
}

}  // namespace

TEST(WmsDocumentKind, WhatIsNoCapabilitiesDocumentSaysWhatItIs) {
  struct Case {
    const char *name;
    std::string document;
    std::string reason;  // what the error begins with
    std::string also;    // and holds
  } cases[] = {
      {"RSS feed", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>news</title></channel></rss>",
       "the GetCapabilities answer is no WMS capabilities document: its root element is <rss>", "bytes"},
      {"well-formed HTML", "<html><head><title>Hello</title></head><body><p>hi</p></body></html>",
       "the GetCapabilities answer is no WMS capabilities document: its root element is <html>", "bytes"},
      {"malformed HTML", "<html><body><p>unclosed<br></body>", "XML parsing error: ", "bytes beginning"},
      {"exception report",
       "<ServiceExceptionReport version=\"1.3.0\"><ServiceException code=\"Busy\">later</ServiceException>"
       "</ServiceExceptionReport>",
       "the service answered with an exception:\n[Busy] later", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = Load(c.document);
    EXPECT_EQ(l.catalog, nullptr);
    hv2_destroy_wms_catalog(l.catalog);
    EXPECT_EQ(l.error.rfind(c.reason, 0), 0u) << l.error;
    EXPECT_NE(l.error.find(c.also), std::string::npos) << l.error;
  }
  // A capabilities document without layers is still one.
  const Loaded empty =
      Load("<WMS_Capabilities version=\"1.3.0\"><Service><Name>WMS</Name></Service></WMS_Capabilities>");
  EXPECT_NE(empty.catalog, nullptr) << empty.error;
  hv2_destroy_wms_catalog(empty.catalog);
}

// A document of many megabytes, aborted once its parse has begun: the parse stops at the next
// chunk with the abort's reason (it read the check more than once), and without the abort the
// same document loads.
TEST(WmsDocumentKind, TheParseReadsTheAbortCheck) {
  std::string doc = "<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Title>top</Title>";
  for (int i = 0; i < 60000; ++i)
    doc += "<Layer queryable=\"1\"><Name>layer" + std::to_string(i) +
           "</Name><Title>A layer of the test</Title></Layer>";
  doc += "</Layer></Capability></WMS_Capabilities>";
  ASSERT_GT(doc.size(), size_t{4} << 20);
  struct Count {
    int calls = 0;
    int abort_at = 0;
  } count;
  hv2_wms_request_options o;
  hv2_init_wms_request_options(&o);
  o.abort = [](void *context) {
    auto *c = static_cast<Count *>(context);
    return ++c->calls >= c->abort_at && c->abort_at > 0 ? 1 : 0;
  };
  o.abort_context = &count;
  count.abort_at = 2;
  const Loaded aborted = Load(doc, &o);
  EXPECT_EQ(aborted.catalog, nullptr);
  hv2_destroy_wms_catalog(aborted.catalog);
  EXPECT_EQ(aborted.error, "the request was aborted");
  EXPECT_EQ(count.calls, 2);
  count = Count{};
  const Loaded whole = Load(doc, &o);
  ASSERT_NE(whole.catalog, nullptr) << whole.error;
  EXPECT_GT(count.calls, 3);
  hv2_destroy_wms_catalog(whole.catalog);
}

// Queryable and opaque: {undeclared, declared, inherited} answer the nearest declaration's
// value, -1 when none declares it; a layer's reference systems are its own list, then its
// ancestors' in turn, as written: one given again by a child (in any case) or twice by one
// layer is listed each time.
TEST(WmsDocumentKind, InheritedFlagsAndReferenceSystems) {
  const char *doc =
      "<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Title>top</Title>"
      "<CRS>EPSG:4326</CRS><CRS>EPSG:3857</CRS>"
      "<Layer queryable=\"1\" opaque=\"0\"><Name>declared</Name><CRS>epsg:4326</CRS><CRS>EPSG:32632</CRS>"
      "<CRS>EPSG:32632</CRS>"
      "<Layer><Name>inherited</Name><CRS>EPSG:3857</CRS><CRS>EPSG:25832</CRS></Layer></Layer>"
      "<Layer><Name>undeclared</Name></Layer>"
      "</Layer></Capability></WMS_Capabilities>";
  hv2_wms_catalog *c = hv2_parse_wms_capabilities(doc);
  ASSERT_NE(c, nullptr);
  hv2_wms_layer *top = hv2_get_wms_layer(c, 0);
  ASSERT_NE(top, nullptr);
  hv2_wms_layer *declared = hv2_get_wms_layer_child(top, 0);
  hv2_wms_layer *undeclared = hv2_get_wms_layer_child(top, 1);
  ASSERT_NE(declared, nullptr);
  ASSERT_NE(undeclared, nullptr);
  hv2_wms_layer *inherited = hv2_get_wms_layer_child(declared, 0);
  ASSERT_NE(inherited, nullptr);
  struct Case {
    hv2_wms_layer *layer;
    int queryable, opaque;
    std::vector<std::string> crs;
  } cases[] = {
      {top, -1, -1, {"EPSG:4326", "EPSG:3857"}},
      {declared, 1, 0, {"epsg:4326", "EPSG:32632", "EPSG:32632", "EPSG:4326", "EPSG:3857"}},
      {inherited, 1, 0, {"EPSG:3857", "EPSG:25832", "epsg:4326", "EPSG:32632", "EPSG:32632", "EPSG:4326", "EPSG:3857"}},
      {undeclared, -1, -1, {"EPSG:4326", "EPSG:3857"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(hv2_get_wms_layer_title(k.layer) ? hv2_get_wms_layer_title(k.layer) : hv2_get_wms_layer_name(k.layer));
    EXPECT_EQ(hv2_is_wms_layer_queryable(k.layer), k.queryable);
    EXPECT_EQ(hv2_is_wms_layer_opaque(k.layer), k.opaque);
    std::vector<std::string> crs;
    for (int i = 0; i < hv2_get_wms_layer_crs_count(k.layer); ++i) crs.push_back(hv2_get_wms_layer_crs(k.layer, i));
    EXPECT_EQ(crs, k.crs);
  }
  hv2_destroy_wms_catalog(c);
}

// What the reader tells beside its reason, for each way a document gives no catalogue: the
// callers decide by it, so the words of a reason (which may quote the document) never do.
TEST(WmsDocumentKind, TheReaderTellsWhyBesideItsReason) {
  using hv2wms::CapabilitiesFailure;
  hv2_wms_request_options stop;
  hv2_init_wms_request_options(&stop);
  stop.abort = [](void *) { return 1; };
  const std::string capabilities =
      "<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Name>a</Name><Title>A</Title></Layer>"
      "</Capability></WMS_Capabilities>";
  struct Case {
    const char *name;
    std::string document;
    const hv2_wms_request_options *options;
    CapabilitiesFailure failure;
    bool catalog;
  } cases[] = {
      {"capabilities", capabilities, nullptr, CapabilitiesFailure::none, true},
      {"an exception report is XML",
       "<ServiceExceptionReport><ServiceException>the request was aborted"
       "</ServiceException></ServiceExceptionReport>",
       nullptr, CapabilitiesFailure::none, true},
      {"empty", "", nullptr, CapabilitiesFailure::empty, false},
      {"malformed", "<WMS_Capabilities><Layer>the request was aborted</WMS_Capabilities>", nullptr,
       CapabilitiesFailure::malformed, false},
      {"not XML", "the request was aborted", nullptr, CapabilitiesFailure::malformed, false},
      {"aborted", capabilities, &stop, CapabilitiesFailure::aborted, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::string reason;
    CapabilitiesFailure failure = CapabilitiesFailure::refused;
    hv2_wms_catalog *c =
        hv2wms::read_capabilities(k.document.data(), k.document.size(), &reason, nullptr, k.options, &failure);
    EXPECT_EQ(c != nullptr, k.catalog) << reason;
    EXPECT_EQ(failure, k.failure) << reason;
    hv2_destroy_wms_catalog(c);
  }
}
