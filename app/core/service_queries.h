/*
 * The queries of the predefined-services dialog over wms_list: the three filter lists and the
 * grid's rows, narrowed by optional country, state or province and category filters (null or
 * absent: no filter). Values are quoted by SQLite's formatter, so a filter is only ever data.
 */
#ifndef ORVANTA_APP_CORE_SERVICE_QUERIES_H
#define ORVANTA_APP_CORE_SERVICE_QUERIES_H

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

struct ServiceFilters {
  std::optional<std::string> country;
  std::optional<std::string> state_province;
  std::optional<std::string> category;
};

// The SQL texts, exactly as the dialog runs them.
std::string CountryListSql();
std::string StateListSql(const ServiceFilters &filters);     // uses the country filter only
std::string CategoryListSql(const ServiceFilters &filters);  // uses country and state
std::string ServiceRowsSql(const ServiceFilters &filters);

// One column of values in query order; empty when the database is null or the query fails.
std::vector<std::string> QueryValues(sqlite3 *db, const std::string &sql);
// Rows of four texts (country, state or province, category, URL); empty on failure.
std::vector<std::vector<std::string>> QueryRows(sqlite3 *db, const std::string &sql);
// The clipboard text of the rows: cells joined by tabs, every row ended by a newline.
std::string RowsAsTabText(const std::vector<std::vector<std::string>> &rows);

}  // namespace orvanta

#endif
