// The predefined-services dialog's queries over the real service list.
#include <gtest/gtest.h>

#include <string>

#include "app/core/database.h"
#include "app/core/service_queries.h"

namespace {

using orvanta::ServiceFilters;

class ServiceQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    database_.CreateDatabase();
    ASSERT_NE(database_.GetSqlite(), nullptr);
  }
  orvanta::ViewerDatabase database_{[](orvanta::MessageKind, const std::string &text) { ADD_FAILURE() << text; }};
};

TEST_F(ServiceQueries, SqlTexts) {
  ServiceFilters none;
  EXPECT_EQ(orvanta::CountryListSql(), "SELECT DISTINCT country FROM wms_list ORDER BY country");
  EXPECT_EQ(orvanta::StateListSql(none), "SELECT DISTINCT state_province FROM wms_list ORDER BY state_province");
  EXPECT_EQ(orvanta::CategoryListSql(none), "SELECT DISTINCT category FROM wms_list ORDER BY category");
  ServiceFilters quoted{"Cote d'Ivoire", std::nullopt, "map"};
  EXPECT_EQ(orvanta::StateListSql(quoted),
            "SELECT DISTINCT state_province  FROM wms_list WHERE country = 'Cote d''Ivoire' ORDER BY state_province");
  EXPECT_EQ(orvanta::ServiceRowsSql(quoted),
            "SELECT country, state_province, category, url FROM wms_list WHERE country = 'Cote d''Ivoire' AND "
            "category = 'map' ORDER BY country, state_province, category");
  ServiceFilters state_only{std::nullopt, "Toscana", std::nullopt};
  EXPECT_EQ(orvanta::CategoryListSql(state_only),
            "SELECT DISTINCT category  FROM wms_list WHERE state_province = 'Toscana' ORDER BY category");
}

TEST_F(ServiceQueries, FiltersOverTheList) {
  sqlite3 *db = database_.GetSqlite();
  const auto all = orvanta::QueryRows(db, orvanta::ServiceRowsSql({}));
  ASSERT_EQ(all.size(), 83u);
  EXPECT_EQ(all[0][0], "");  // the local server sorts first
  EXPECT_EQ(all[0][1], "Pallisto");

  const auto countries = orvanta::QueryValues(db, orvanta::CountryListSql());
  EXPECT_EQ(countries, (std::vector<std::string>{"", "Earth", "Italy", "Mars", "Moon", "USA"}));

  ServiceFilters italy{"Italy", std::nullopt, std::nullopt};
  const auto states = orvanta::QueryValues(db, orvanta::StateListSql(italy));
  EXPECT_EQ(states.size(), 12u);
  EXPECT_EQ(states.front(), "Abruzzo");
  EXPECT_EQ(orvanta::QueryRows(db, orvanta::ServiceRowsSql(italy)).size(), 28u);

  ServiceFilters toscana{std::nullopt, "Toscana", std::nullopt};
  EXPECT_EQ(orvanta::QueryRows(db, orvanta::ServiceRowsSql(toscana)).size(), 12u);
  ServiceFilters geology{"USA", std::nullopt, "geological map"};
  EXPECT_EQ(orvanta::QueryRows(db, orvanta::ServiceRowsSql(geology)).size(), 51u);

  // A filter is data only: a hostile text matches nothing and leaves the table alone.
  ServiceFilters hostile{"x' OR '1'='1", std::nullopt, std::nullopt};
  const auto none = orvanta::QueryRows(db, orvanta::ServiceRowsSql(hostile));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(orvanta::RowsAsTabText(none), "");
  EXPECT_EQ(orvanta::QueryRows(db, orvanta::ServiceRowsSql({})).size(), 83u);

  EXPECT_TRUE(orvanta::QueryRows(nullptr, orvanta::ServiceRowsSql({})).empty());
  EXPECT_EQ(orvanta::QueryValues(nullptr, orvanta::CountryListSql()), std::vector<std::string>{});
  EXPECT_EQ(orvanta::RowsAsTabText({{"a", "b", "c", "d"}, {"", "x", "y", "z"}}), "a\tb\tc\td\n\tx\ty\tz\n");
}

}  // namespace
