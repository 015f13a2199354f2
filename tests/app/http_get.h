// A plain GET through the WMS client's transfer, for the tests that ask a loopback server's
// own control paths what it saw.
#ifndef ORVANTA_TESTS_APP_HTTP_GET_H
#define ORVANTA_TESTS_APP_HTTP_GET_H

#include <string>

#include "halvane/wms/wms.h"

namespace test_http {

// The body of a GET of `url` (a loopback server's own control path); empty when it fails.
inline std::string HttpGet(const std::string &url) {
  hv2_wms_buffer headers, body;
  hv2_init_wms_buffer(&headers);
  hv2_init_wms_buffer(&body);
  int code = 0;
  std::string out;
  if (hv2_wms_transfer(url.c_str(), nullptr, 0, &code, &headers, &body) == 1 && code == 200 && body.data != nullptr)
    out.assign(reinterpret_cast<const char *>(body.data), body.length);
  hv2_reset_wms_buffer(&headers);
  hv2_reset_wms_buffer(&body);
  return out;
}

}  // namespace test_http

#endif
