/*
 * Builds the SELECT statements for the filter lists and the grid, runs them, and turns the rows
 * into text. Filters enter a statement through one quoting helper, and both query functions go
 * through one runner that insists on the expected number of columns. Failures are not reported:
 * they look the same as a query without rows.
 */
#include "app/core/service_queries.h"

namespace orvanta {
namespace {

// The formats use %Q, which adds the surrounding single quotes and doubles those inside: O'Brien
// becomes 'O''Brien'. The result belongs to SQLite's allocator, hence sqlite3_free; a null one,
// when memory runs out, gives an empty text.
std::string Quoted(const char *format, const std::string &a) {
  char *text = sqlite3_mprintf(format, a.c_str());
  std::string out = text != nullptr ? text : "";
  sqlite3_free(text);
  return out;
}

void AddTerm(std::string &condition, const char *format, const std::optional<std::string> &value) {
  // Only an absent value means no filter. An empty string still adds a term and matches rows whose
  // column is empty.
  if (!value) return;
  if (!condition.empty()) condition += " AND ";
  condition += Quoted(format, *value);
}

std::vector<std::vector<std::string>> RunTable(sqlite3 *db, const std::string &sql, int want_columns) {
  std::vector<std::vector<std::string>> rows;
  if (db == nullptr) return rows;
  char **table = nullptr;
  int row_count = 0;
  int column_count = 0;
  if (sqlite3_get_table(db, sql.c_str(), &table, &row_count, &column_count, nullptr) != SQLITE_OK) return rows;
  // Callers index the cells by position, so a result of another width is dropped whole.
  if (column_count == want_columns) {
    rows.reserve(static_cast<std::size_t>(row_count));
    // The table is one flat array whose row 0 holds the column names, so data starts at r = 1.
    // With four columns, the URL of the second data row is at 2 * 4 + 3 = 11.
    for (int r = 1; r <= row_count; ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < column_count; ++c) {
        const char *value = table[r * column_count + c];
        // An SQL NULL arrives as a null pointer, from which a std::string must not be built.
        row.emplace_back(value != nullptr ? value : "");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_free_table(table);
  return rows;
}

}  // namespace

std::string CountryListSql() { return "SELECT DISTINCT country FROM wms_list ORDER BY country"; }

std::string StateListSql(const ServiceFilters &filters) {
  if (!filters.country) return "SELECT DISTINCT state_province FROM wms_list ORDER BY state_province";
  return "SELECT DISTINCT state_province  FROM wms_list WHERE " + Quoted("country = %Q", *filters.country) +
         " ORDER BY state_province";
}

std::string CategoryListSql(const ServiceFilters &filters) {
  std::string condition;
  AddTerm(condition, "country = %Q", filters.country);
  AddTerm(condition, "state_province = %Q", filters.state_province);
  if (condition.empty()) return "SELECT DISTINCT category FROM wms_list ORDER BY category";
  return "SELECT DISTINCT category  FROM wms_list WHERE " + condition + " ORDER BY category";
}

std::string ServiceRowsSql(const ServiceFilters &filters) {
  std::string condition;
  AddTerm(condition, "country = %Q", filters.country);
  AddTerm(condition, "state_province = %Q", filters.state_province);
  AddTerm(condition, "category = %Q", filters.category);
  std::string sql = "SELECT country, state_province, category, url FROM wms_list";
  if (!condition.empty()) sql += " WHERE " + condition;
  sql += " ORDER BY country, state_province, category";
  return sql;
}

std::vector<std::string> QueryValues(sqlite3 *db, const std::string &sql) {
  std::vector<std::string> values;
  // row[0] exists because RunTable was asked for exactly one column.
  for (auto &row : RunTable(db, sql, 1)) values.push_back(std::move(row[0]));
  return values;
}

std::vector<std::vector<std::string>> QueryRows(sqlite3 *db, const std::string &sql) { return RunTable(db, sql, 4); }

std::string RowsAsTabText(const std::vector<std::vector<std::string>> &rows) {
  std::string text;
  for (const auto &row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += '\t';
      text += row[i];
    }
    text += '\n';
  }
  return text;
}

}  // namespace orvanta
