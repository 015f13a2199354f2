// Reading the reason out of an exception report that a server sends instead of capabilities.
#include <gtest/gtest.h>

#include <string>

#include "app/core/service_exception.h"

namespace {

TEST(ServiceException, TextOfEachReportKind) {
  struct Case {
    const char *document;
    const char *text;
  } cases[] = {
      // WMS 1.3.0 with its namespace, the text trimmed and its entity resolved.
      {"<?xml version=\"1.0\"?>\n<ServiceExceptionReport version=\"1.3.0\" xmlns=\"http://www.opengis.net/ogc\">\n"
       "  <ServiceException>\n   unknown WMS request type &#x27;None&#x27;  </ServiceException>\n"
       "</ServiceExceptionReport>",
       "unknown WMS request type 'None'"},
      // WMS 1.1.1 with codes; two exceptions, one line each; a code without text.
      {"<ServiceExceptionReport version=\"1.1.1\"><ServiceException code=\"LayerNotDefined\">no layer x"
       "</ServiceException><ServiceException code=\"InvalidFormat\"/></ServiceExceptionReport>",
       "[LayerNotDefined] no layer x\n[InvalidFormat]"},
      // OWS: the texts are children of each exception.
      {"<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\"><ows:Exception exceptionCode=\"NoApplicableCode\">"
       "<ows:ExceptionText>down for maintenance</ows:ExceptionText></ows:Exception></ows:ExceptionReport>",
       "[NoApplicableCode] down for maintenance"},
      // Not an exception report: capabilities, another root, broken XML, nothing.
      {"<WMS_Capabilities version=\"1.3.0\"><ServiceException>inside</ServiceException></WMS_Capabilities>", ""},
      {"<ServiceExceptionReport><ServiceException>cut", ""},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(orvanta::ServiceExceptionText(c.document), c.text) << c.document;
}

TEST(ServiceException, AnEntityNeverReadsALocalFile) {
  const std::string hostile =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>"
      "<ServiceExceptionReport><ServiceException>x&secret;y</ServiceException></ServiceExceptionReport>";
  const std::string text = orvanta::ServiceExceptionText(hostile);
  EXPECT_EQ(text, "xy");
}

TEST(ServiceException, ReasonForAnEmptyCatalogue) {
  EXPECT_EQ(orvanta::EmptyCatalogReason("<ServiceExceptionReport><ServiceException>busy</ServiceException>"
                                        "</ServiceExceptionReport>"),
            "the service answered with an exception:\nbusy");
  EXPECT_EQ(orvanta::EmptyCatalogReason("<WMS_Capabilities/>"), "the service's answer lists no layer");
  EXPECT_EQ(orvanta::EmptyCatalogReason(""), "the service's answer lists no layer");
  EXPECT_FALSE(orvanta::CatalogHasContent(nullptr));
}

TEST(ServiceException, TransferReasonsWithoutTheLibraryName) {
  EXPECT_EQ(orvanta::TransferReason("CURL error: Failed to connect to 127.0.0.1 port 1: Connection refused"),
            "the server could not be reached: Failed to connect to 127.0.0.1 port 1: Connection refused");
  EXPECT_EQ(orvanta::TransferReason("Invalid HTTP status code: 404 Not Found"),
            "Invalid HTTP status code: 404 Not Found");
  EXPECT_EQ(orvanta::TransferReason(""), "");
}

}  // namespace
