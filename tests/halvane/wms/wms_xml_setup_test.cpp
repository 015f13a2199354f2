// libxml2 is set up by the fetcher itself before its decoding threads parse: a process in which
// nothing else has set libxml2 up fetches service exception reports from many servers at once,
// and each decoding thread, as it takes up an answer (at the decoder's test fault point, before
// anything of the answer is parsed), finds libxml2 already set up. Without the fetcher's own set
// up the first threads would set libxml2 up lazily in their first parse, together.
//
// libxml2's set up is read from its state: xmlInitParser gives the XPath constants their values
// (they are 0 until then), which no parse does before it has set the parser up. The program is a
// process of its own, so nothing of another test has set libxml2 up before.
#include <gtest/gtest.h>
#include <libxml/xpath.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "halvane/wms/wms_fetch_many.h"
#include "tests/halvane/wms/loopback_wms.h"

namespace {

bool LibxmlSetUp() { return std::isinf(xmlXPathPINF); }

std::atomic<int> g_decodes_set_up{0};
std::atomic<int> g_decodes_bare{0};

}  // namespace

namespace hv2 {
// Called at Halvane's test fault points; the decoding thread's, before it decodes an answer.
void testFault(const char *where) {
  if (std::strcmp(where, "wms_answer_decode") != 0) return;
  (LibxmlSetUp() ? g_decodes_set_up : g_decodes_bare)++;
}
}  // namespace hv2

TEST(WmsXmlSetUp, DecodingThreadsFindLibxmlSetUpBeforeTheirFirstParse) {
  ASSERT_FALSE(LibxmlSetUp()) << "libxml2 was set up before the test began: the test would show nothing";
  const std::string report =
      "<?xml version=\"1.0\"?><ServiceExceptionReport version=\"1.1.1\"><ServiceException code=\"Busy\">"
      "try later</ServiceException></ServiceExceptionReport>";
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.ogc.se_xml\r\nContent-Length: " +
                             std::to_string(report.size()) + "\r\n\r\n" + report;
  constexpr int kServers = 16;
  std::vector<std::unique_ptr<wmstest::Server>> hosts;
  for (int i = 0; i < kServers; ++i)
    hosts.push_back(std::make_unique<wmstest::Server>([&answer](const std::string &) { return answer; }));
  std::vector<std::string> urls;
  for (auto &h : hosts) urls.push_back(h->Url(0));
  std::vector<hv2_wms_fetch_item> items;
  for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
  hv2_wms_fetch_session *session = wmstest::Session(15000, 5);
  wmstest::Calls run;
  EXPECT_EQ(wmstest::Fetch(session, items, &run), 0);
  hv2_destroy_wms_fetch_session(session);
  ASSERT_EQ(run.events.size(), items.size());
  for (const wmstest::Event &e : run.events) EXPECT_NE(e.reason.find("try later"), std::string::npos) << e.reason;
  EXPECT_GE(g_decodes_set_up.load(), kServers) << "each answer is taken up by a decoding thread";
  EXPECT_EQ(g_decodes_bare.load(), 0) << "decoding threads began to parse before libxml2 was set up";
}
