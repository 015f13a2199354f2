// The vector layers list and the layer extent over a mixed fixture, against the same
// figures computed by SQL aggregates on the tables themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

// A connection as the viewer sets it up, with the spatial metadata initialised.
struct Connection : metadata_test::Connection {
  // Passing false leaves the database without metadata, so that a test can lay down tables of its
  // own.
  explicit Connection(bool init = true) {
    if (init) {
      EXPECT_EQ(integer("SELECT InitSpatialMetadata(1)"), 1);
    }
  }
};

struct ListDeleter {
  // unique_ptr does not call its deleter for a null pointer, so a List may hold the null that
  // stands for no layers.
  void operator()(veskVectorLayersList *l) const { veskFreeVectorLayersList(l); }
};
using List = std::unique_ptr<veskVectorLayersList, ListDeleter>;

double real(Connection &c, const std::string &sql) {
  sqlite3_stmt *stmt = nullptr;
  // Stays at -1e308 when the statement fails or gives no row, a value no extent here has, so a
  // broken query shows up as a mismatch. An SQL NULL would read as 0.
  double v = -1e308;
  if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    v = sqlite3_column_double(stmt, 0);
  sqlite3_finalize(stmt);
  return v;
}

// Makes three layers: parcels.geom with an R*Tree, parcels.centre with an MBR cache, and the
// registered view parcel_view over centre.
void fixture(Connection &c) {
  c.exec("CREATE TABLE parcels (id INTEGER PRIMARY KEY, name TEXT, area REAL, code INTEGER)");
  ASSERT_EQ(c.integer("SELECT AddGeometryColumn('parcels', 'geom', 3003, 'POLYGONZ')"), 1);
  ASSERT_EQ(c.integer("SELECT AddGeometryColumn('parcels', 'centre', 3003, 'POINT')"), 1);
  ASSERT_EQ(c.integer("SELECT CreateSpatialIndex('parcels', 'geom')"), 1);
  ASSERT_EQ(c.integer("SELECT CreateMbrCache('parcels', 'centre')"), 1);
  // x runs from 1500000 to 1501813 and y from 5000000 down to 4999461. code is NULL in the 17 rows
  // where i divides by 3, and centre in the 13 where it divides by 4.
  for (int i = 0; i < 50; i++) {
    std::string x = std::to_string(1500000 + i * 37), y = std::to_string(5000000 - i * 11);
    // The second vertex appends a 0 to the text of y, which makes it ten times as large: row 0
    // reaches 50000000, the layer's largest y. The third vertex has x 1600000 in every row, the
    // largest x.
    c.exec("INSERT INTO parcels (name, area, code, geom, centre) VALUES ('p" + std::to_string(i) + "', " +
           std::to_string(i * 1.5) + ", " + (i % 3 ? std::to_string(i) : "NULL") + ", GeomFromText('POLYGON Z((" + x +
           " " + y + " 1, " + x + " " + y + "0 2, 1600000 " + y + " 3, " + x + " " + y + " 1))', 3003), " +
           (i % 4 ? "MakePoint(" + x + ", " + y + ", 3003)" : "NULL") + ")");
  }
  c.exec("CREATE VIEW parcel_view AS SELECT id AS rid, name, centre FROM parcels");
  c.exec(
      "INSERT INTO views_geometry_columns (view_name, view_geometry, view_rowid, f_table_name, f_geometry_column, "
      "read_only) VALUES ('parcel_view', 'centre', 'rid', 'parcels', 'centre', 1)");
}

TEST(VectorLayers, ListEqualsTheTablesAggregates) {
  Connection c;
  EXPECT_EQ(veskGetVectorLayersList(c.db, nullptr, nullptr, 0), nullptr);  // no layer at all
  fixture(c);
  // The fixture runs no statistics update, so the extents have to come from this call; with mode 0
  // a layer without statistics has none, as lone shows in the next test.
  List list(veskGetVectorLayersList(c.db, nullptr, nullptr, 2));
  ASSERT_NE(list, nullptr);
  int n = 0;
  for (veskVectorLayerEntry *e = list->head; e != nullptr; e = e->next, n++) {
    SCOPED_TRACE(std::string(e->table_name) + "." + e->geometry_column);
    std::string g = e->geometry_column;
    std::string from = std::string(" FROM ") + e->table_name;
    ASSERT_NE(e->extent, nullptr);
    // Rows with a NULL geometry count too: centre has 37 points, yet its row count is 50.
    EXPECT_EQ(e->extent->row_count, c.integer("SELECT Count(*)" + from));
    // Exact equality holds because a minimum or maximum picks a stored value and computes nothing
    // new.
    EXPECT_EQ(e->extent->min_x, real(c, "SELECT Min(ST_MinX(" + g + "))" + from));
    EXPECT_EQ(e->extent->min_y, real(c, "SELECT Min(ST_MinY(" + g + "))" + from));
    EXPECT_EQ(e->extent->max_x, real(c, "SELECT Max(ST_MaxX(" + g + "))" + from));
    EXPECT_EQ(e->extent->max_y, real(c, "SELECT Max(ST_MaxY(" + g + "))" + from));
    EXPECT_EQ(e->srid, 3003);
    EXPECT_EQ(e->first_field, nullptr);  // summaries only when a table is named
    // Layer type 1 is a table and 2 a view; spatial index 1 is the R*Tree and 2 the MBR cache made
    // in the fixture. Geometry type 3 with dimension model 1 is the POLYGONZ column.
    if (g == "geom") {
      EXPECT_EQ(e->layer_type, 1);
      EXPECT_EQ(e->geometry_type, 3);
      EXPECT_EQ(e->dimension_model, 1);
      EXPECT_EQ(e->spatial_index, 1);
    } else if (std::string(e->table_name) == "parcels") {
      EXPECT_EQ(e->layer_type, 1);
      EXPECT_EQ(e->spatial_index, 2);
    } else {
      EXPECT_EQ(e->layer_type, 2);
    }
    if (e->layer_type == 1) {
      ASSERT_NE(e->auth, nullptr);
      EXPECT_EQ(e->auth->read_only, 0);
      EXPECT_EQ(e->auth->hidden, 0);
    }
  }
  EXPECT_EQ(n, 3);

  // Named table: both of its layers, each with one summary per column of the table.
  List named(veskGetVectorLayersList(c.db, "PARCELS", nullptr, 0));
  ASSERT_NE(named, nullptr);
  ASSERT_NE(named->head, nullptr);
  // geom and centre, found although the name was given in upper case; the view over the same table
  // is not among them.
  ASSERT_NE(named->head->next, nullptr);
  EXPECT_EQ(named->head->next->next, nullptr);
  int fields = 0;
  for (veskLayerFieldInfo *f = named->head->first_field; f != nullptr; f = f->next, fields++) {
    std::string col = f->column_name;
    EXPECT_EQ(f->null_values, c.integer("SELECT Count(*) FROM parcels WHERE " + col + " IS NULL")) << col;
    // The values run from 1 to 49, since code is NULL for 0 and the other multiples of 3. An
    // integer column has no double range.
    if (col == "code") {
      ASSERT_NE(f->integer_range, nullptr);
      EXPECT_EQ(f->integer_range->min, c.integer("SELECT Min(code) FROM parcels"));
      EXPECT_EQ(f->integer_range->max, c.integer("SELECT Max(code) FROM parcels"));
      EXPECT_EQ(f->double_range, nullptr);
    }
    // The last row holds the maximum: 49 * 1.5 = 73.5.
    if (col == "area") {
      ASSERT_NE(f->double_range, nullptr);
      EXPECT_EQ(f->double_range->max, real(c, "SELECT Max(area) FROM parcels"));
    }
    // The longest name has three characters, as in p49.
    if (col == "name") {
      ASSERT_NE(f->max_size, nullptr);
      EXPECT_EQ(f->max_size->max_size, c.integer("SELECT Max(length(name)) FROM parcels"));
    }
  }
  // Six in all: the four columns of CREATE TABLE and the two added geometry columns.
  EXPECT_EQ(fields, c.integer("SELECT Count(*) FROM pragma_table_info('parcels')"));
  // Two layers: no single extent.
  EXPECT_EQ(veskGetLayerExtent(c.db, "parcels", nullptr, 0), nullptr);
}

TEST(VectorLayers, ExtentPolygonAndStaleness) {
  Connection c;
  fixture(c);
  veskGeomColl *g = veskGetLayerExtent(c.db, "parcels", "geom", 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Srid, 3003);
  ASSERT_NE(g->FirstPolygon, nullptr);
  // Coordinates lie flat as x, y pairs, so vertex v starts at 2 * v. Index 0 is the x of the first
  // corner, 5 the y of the third and opposite one, and 8 and 9 are the fifth vertex, which must
  // repeat the first.
  const double *ring = g->FirstPolygon->Exterior->Coords;
  double minx = real(c, "SELECT Min(ST_MinX(geom)) FROM parcels"),
         maxy = real(c, "SELECT Max(ST_MaxY(geom)) FROM parcels");
  EXPECT_EQ(ring[0], minx);
  EXPECT_EQ(ring[5], maxy);
  EXPECT_EQ(ring[8], ring[0]);
  EXPECT_EQ(ring[9], ring[1]);
  // The extent polygon belongs to the caller.
  veskFreeGeomColl(g);

  // Mode 1 refreshes only the layers whose statistics are missing.
  c.exec("CREATE TABLE lone (id INTEGER PRIMARY KEY)");
  ASSERT_EQ(c.integer("SELECT AddGeometryColumn('lone', 'g', 4326, 'POINT')"), 1);
  c.exec("INSERT INTO lone (g) VALUES (MakePoint(1, 2, 4326))");
  List before(veskGetVectorLayersList(c.db, "lone", "g", 0));
  ASSERT_NE(before, nullptr);
  // A layer without statistics is still listed, with a null extent.
  EXPECT_EQ(before->head->extent, nullptr);
  List refreshed(veskGetVectorLayersList(c.db, "lone", "g", 1));
  ASSERT_NE(refreshed, nullptr);
  ASSERT_NE(refreshed->head->extent, nullptr);
  EXPECT_EQ(refreshed->head->extent->row_count, 1);
  EXPECT_EQ(refreshed->head->extent->max_y, 2.0);

  // No column is named, so the call covers the table's geometry columns.
  EXPECT_EQ(veskStatisticsInvalidate(c.db, "lone", nullptr), 1);
  // Timestamps stored as text compare in order of time, so '2000' passes any later year; a NULL
  // last_insert would not match.
  EXPECT_EQ(c.integer("SELECT Count(*) FROM geometry_columns_time WHERE f_table_name = 'lone' AND last_insert > "
                      "'2000'"),
            1);
  sqlite3 *bare = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &bare), SQLITE_OK);
  EXPECT_EQ(veskStatisticsInvalidate(bare, nullptr, nullptr), 0);
  EXPECT_EQ(veskGetVectorLayersList(bare, nullptr, nullptr, 0), nullptr);
  sqlite3_close(bare);
  veskFreeVectorLayersList(nullptr);
}

}  // namespace

namespace {

TEST(VectorLayers, LegacyLayoutCodesAndSummaries) {
  // No InitSpatialMetadata here, as the older tables are created by hand below.
  Connection c(false);
  c.exec(
      "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name TEXT, auth_srid INTEGER, ref_sys_name "
      "TEXT, proj4text TEXT)");
  c.exec("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs')");
  c.exec(
      "CREATE TABLE geometry_columns (f_table_name TEXT, f_geometry_column TEXT, type TEXT, coord_dimension TEXT, "
      "srid INTEGER, spatial_index_enabled INTEGER)");
  c.exec("CREATE TABLE pts (id INTEGER PRIMARY KEY, name TEXT, geom BLOB)");
  // Stored by hand as older writers did: lower-case type, numeric dimension, an unknown type.
  c.exec(
      "INSERT INTO geometry_columns VALUES ('pts', 'geom', 'point', '3', 4326, 0), "
      "('pts', 'other', 'CIRCLE', 'XYZ', 4326, 7)");
  c.exec("INSERT INTO pts (name, geom) VALUES ('a', MakePointZ(1, 2, 3, 4326)), ('bb', NULL)");
  List list(veskGetVectorLayersList(c.db, "pts", nullptr, 2));
  ASSERT_NE(list, nullptr);
  veskVectorLayerEntry *a = list->head;
  ASSERT_NE(a, nullptr);
  // The text 'point' is read without regard to case and gives 1; the dimension '3' gives model 1,
  // as XYZ does.
  EXPECT_EQ(a->geometry_type, 1);
  EXPECT_EQ(a->dimension_model, 1);
  EXPECT_EQ(a->spatial_index, 0);
  ASSERT_NE(a->extent, nullptr);
  // The row with the NULL geometry is counted, while the extent comes from the single point.
  EXPECT_EQ(a->extent->row_count, 2);
  EXPECT_EQ(a->extent->max_y, 2.0);
  ASSERT_NE(a->first_field, nullptr);  // legacy summaries come with mode 2 and a table name
  EXPECT_STREQ(a->first_field->column_name, "id");
  // pts has no column named other; the registration alone is enough for an entry.
  veskVectorLayerEntry *b = a->next;
  ASSERT_NE(b, nullptr);
  // CIRCLE and the index code 7 are not known, so they come out as -1, and so does this row's
  // dimension model.
  EXPECT_EQ(b->geometry_type, -1);
  EXPECT_EQ(b->dimension_model, -1);
  EXPECT_EQ(b->spatial_index, -1);
  // The test never creates layer_statistics; it is there because the mode 2 call above stored its
  // results in it.
  EXPECT_EQ(c.integer("SELECT raster_layer FROM layer_statistics WHERE geometry_column = 'geom'"), 0);
  // Invalidation answers 0 in this layout, against 1 with the current metadata.
  EXPECT_EQ(veskStatisticsInvalidate(c.db, nullptr, nullptr), 0);
  // Mode 0 with a table name gives no summaries here, unlike the current layout, where the same
  // call on PARCELS did.
  List plain(veskGetVectorLayersList(c.db, "pts", nullptr, 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->head->first_field, nullptr);
}

}  // namespace
