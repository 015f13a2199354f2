// The base of GetMap and GetFeatureInfo requests: what the online resource carries already that
// the request sets itself goes, the rest stays.
#include <gtest/gtest.h>

#include <string>

#include "app/core/map_model.h"
#include "app/core/request_url.h"

namespace {

TEST(RequestBaseUrl, TakesOutWhatTheRequestSets) {
  const struct {
    const char *resource;
    const char *base;
  } cases[] = {
      {"http://h/wms", "http://h/wms"},
      {"http://h/wms?", "http://h/wms?"},
      {"http://h/wms&", "http://h/wms&"},
      {"http://h/wms?SERVICE=WMS&", "http://h/wms?"},
      {"http://h/wms?map=x&", "http://h/wms?map=x&"},
      {"http://h/wms?map=x", "http://h/wms?map=x&"},
      {"http://h/cgi?service=wms&request=GetCapabilities&map=/a/b.map", "http://h/cgi?map=/a/b.map&"},
      {"http://h/wms?Layers=a&&z=1", "http://h/wms?z=1&"},
      {"http://h/wms?map=x#part", "http://h/wms?map=x&"},
      {"http://h/wms?SRSNAME=a&bbox&Format=image/png&Width=3", "http://h/wms?SRSNAME=a&"},
      {"http://h/wms?version=1.1.1&styles=&crs=EPSG:4326&srs=x&height=1&transparent=true", "http://h/wms?"},
      {"http://h/wms?x=1&y=2&i=3&j=4&query_layers=a&info_format=g&feature_count=9&exceptions=e&bgcolor=0",
       "http://h/wms?"},
      {"http://h/wms?token=a%26b&key=", "http://h/wms?token=a%26b&key=&"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.resource);
    EXPECT_EQ(orvanta::RequestBaseUrl(c.resource), c.base);
  }
  EXPECT_EQ(orvanta::RequestBaseUrl(nullptr), "");
}

TEST(RequestBaseUrl, ServiceKeepsBothBases) {
  orvanta::MapServiceInfo info;
  info.url_map_get = "http://h/map?SERVICE=WMS&map=a&";
  info.url_feature_info_get = "http://h/info?REQUEST=GetFeatureInfo";
  const orvanta::MapService service(std::move(info));
  EXPECT_STREQ(service.GetURLMapGet(), "http://h/map?SERVICE=WMS&map=a&");  // as the server gave it
  EXPECT_STREQ(service.GetMapRequestBase(), "http://h/map?map=a&");
  EXPECT_STREQ(service.GetFeatureInfoRequestBase(), "http://h/info?");
  const orvanta::MapService none((orvanta::MapServiceInfo()));
  EXPECT_EQ(none.GetMapRequestBase(), nullptr);
  EXPECT_EQ(none.GetFeatureInfoRequestBase(), nullptr);
}

}  // namespace
