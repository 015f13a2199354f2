/*
 * The viewer's built-in list of WMS services: the rows of table wms_list, in insertion order.
 * Plain data, no toolkit: the frame and the tests read the same table.
 */
#ifndef ORVANTA_APP_CORE_SERVICE_LIST_H
#define ORVANTA_APP_CORE_SERVICE_LIST_H

#include <cstddef>
#include <span>

namespace orvanta {

struct WmsServiceRow {
  const char *country;
  const char *state_province;
  const char *category;
  const char *url;
};

// The statement that creates the table; its line breaks are part of the text.
inline constexpr const char *kCreateWmsListSql =
    "CREATE TABLE wms_list (country TEXT NOT NULL,\n"
    "state_province TEXT NOT NULL,\n"
    "category TEXT NOT NULL,\n"
    "url TEXT NOT NULL)";

// The local demo server that `make run` starts.
inline constexpr const char *kLocalWmsUrl = "http://127.0.0.1:8080/pallisto?service=WMS&request=GetCapabilities";

// All 83 built-in rows, the local server first.
std::span<const WmsServiceRow> BuiltinWmsServices();

}  // namespace orvanta

#endif
