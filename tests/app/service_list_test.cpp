// The built-in service list: 83 rows in the order the service dialog shows them, the query keys each group of
// rows carries, and URLs that are plain absolute http(s) addresses.
#include <gtest/gtest.h>

#include <string>

#include "app/core/service_list.h"

namespace {

using orvanta::BuiltinWmsServices;

bool Has(const std::string &url, const char *part) { return url.find(part) != std::string::npos; }

TEST(ServiceList, RowsAndOrder) {
  const auto rows = BuiltinWmsServices();
  ASSERT_EQ(rows.size(), 83u);
  struct Expect {
    std::size_t index;
    const char *country, *state, *category;
  };
  const Expect table[] = {
      {0, "", "Pallisto", "localhost WMS server"},
      {1, "Italy", "Toscana", "ortophoto"},
      {12, "Italy", "Toscana", "historical"},
      {13, "Italy", "Emilia Romagna", "ortophoto"},
      {15, "Italy", "Emilia Romagna", "miscellaneous"},
      {17, "Italy", "Sardegna", "miscellaneous"},
      {23, "Italy", "Campania", "miscellaneous"},
      // The list's own spelling of this row's category.
      {25, "Italy", "Bolzano / Bozen", "niscellaneous"},
      {27, "Italy", "ISPRA 25k", "geological map"},
      {28, "Italy", "ISPRA 100k", "geological map"},
      {29, "USA", "USGS Alabama", "geological map"},
      {47, "USA", "USGS Massachussets", "geological map"},
      {78, "USA", "USGS Wyoming", "geological map"},
      {79, "USA", "USGS active-mines", "geological map"},
      {80, "Earth", "NASA/JPL OnEarth", "satellite"},
      {81, "Moon", "NASA/JPL OnMoon", "satellite"},
      {82, "Mars", "NASA/JPL OnMars", "satellite"},
  };
  for (const auto &e : table) {
    SCOPED_TRACE(e.index);
    EXPECT_STREQ(rows[e.index].country, e.country);
    EXPECT_STREQ(rows[e.index].state_province, e.state);
    EXPECT_STREQ(rows[e.index].category, e.category);
  }
  EXPECT_STREQ(rows[0].url, "http://127.0.0.1:8080/pallisto?service=WMS&request=GetCapabilities");
}

TEST(ServiceList, QueryKeysByRowGroup) {
  const auto rows = BuiltinWmsServices();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string url = rows[i].url;
    EXPECT_TRUE(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
    EXPECT_EQ(url.find_first_of(" \t\n'\""), std::string::npos);
    const std::size_t n = i + 1;  // 1-based row number
    if (n == 28 || n == 29) {
      EXPECT_TRUE(Has(url, "?Request=GetCapabilities"));
      EXPECT_FALSE(Has(url, "&"));
      continue;
    }
    std::string lower = url;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Has(lower, "service=wms"));
    EXPECT_TRUE(Has(lower, "request=getcapabilities"));
    const char *version = nullptr;  // the version key the row must carry, if any
    if (n >= 14 && n <= 16) version = "version=130";
    if (n == 26) version = "version=1.3.0";
    if (n >= 30) version = "version=1.1.1";
    if (version != nullptr) {
      EXPECT_TRUE(Has(url, version));
    } else {
      EXPECT_FALSE(Has(lower, "version="));
    }
  }
}

}  // namespace
