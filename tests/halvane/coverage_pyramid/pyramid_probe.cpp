// Drives the pyramid builders for the Python checks: reads one command a line from standard
// input and answers on standard output. The coverage's base tiles are written here with the
// tile encoder and plain INSERTs, so that the builders alone are under test.
//
//   open PATH                                   file database with the spatial metadata
//   reopen PATH                                 the same database again, in a later run
//   coverage NAME KIND COMPRESSION TILE RES [NODATA v,v,...]   KIND as in coverage_test_util.h
//   section COV NAME MINX MAXY WIDTH HEIGHT RAWFILE [zero]   level-0 pixels, one sample a byte or
//                     wider; "zero": edge tiles padded with zeros under a mask, as a TIFF import
//                     cuts them
//   build COV SECTION FORCED | build_all COV FORCED | mono COV SCALE
//   delete COV SECTION | delete_all COV
//   dump COV DIR      tiles above level 0: "tile id level section minx miny maxx maxy w h
//                     sample pixel bands compression mask" and the files DIR/id.px, DIR/id.mk
//   levels COV        "level n xres yres"
//   read COV W H MINX MAXY RES FILE   the coverage read back at a level's resolution into FILE
//   sql TEXT          every row, columns joined by "|"
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../coverage/coverage_test_util.h"
#include "halvane/coverage/coverage.h"
#include "quorvex/quorvex.h"

namespace {

// One connection and its cache serve every command. Both stay null until "open" or "reopen" sets
// them, and main releases them after the last line of input.
sqlite3 *db = nullptr;
ConnectionCache *cache = nullptr;

// A failed statement is reported on standard output, among the command's own answers, so the
// reading script sees it. The message is allocated by SQLite and goes back through sqlite3_free.
bool exec(const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  std::printf("SQLERROR %s: %s\n", sql.c_str(), err ? err : "?");
  sqlite3_free(err);
  return false;
}

// Quotes an identifier for SQL built by concatenation, doubling inner quotes: a"b becomes "a""b".
// The sqlite3_mprintf statements get the same effect from %w inside double quotes.
std::string q(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The kinds of coverage_test_util.h, and three UINT16 bands.
const covtest::Kind *kind_named(const std::string &name) {
  // Static, because its address is returned and has to outlive the call.
  static const covtest::Kind multi16x3 = {"multi16x3", HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 3};
  if (name == multi16x3.name) return &multi16x3;
  for (const auto &k : covtest::kinds())
    if (name == k.name) return &k;
  // Null tells cmd_coverage that the kind is unknown.
  return nullptr;
}

// What cmd_section needs to cut tiles without asking the database: pixel layout, tile side,
// resolution and no-data values.
struct CoverageInfo {
  std::string name;
  covtest::Kind kind;
  unsigned char compression;
  unsigned tile;
  double res;
  std::vector<double> nodata;
};
// Lives in process memory only. After "reopen" in a new run it is empty, so "section" finds no
// coverage there, while dump, read and sql work from the database.
std::vector<CoverageInfo> coverages;

// The pointer leads into the vector, so it holds only until the next push_back in cmd_coverage.
CoverageInfo *find(const std::string &name) {
  for (auto &c : coverages)
    if (c.name == name) return &c;
  return nullptr;
}

// Turns the parsed NODATA list into a pixel that the caller must destroy. An empty list gives
// null, meaning no no-data value.
hv2_pixel *make_pixel(const covtest::Kind &k, const std::vector<double> &v) {
  if (v.empty()) return nullptr;
  hv2_pixel *p = hv2_create_pixel(k.sample, k.pixel, k.bands);
  // Stops at the shorter of bands and values: with 3 bands and "10,20", bands 0 and 1 are set and
  // band 2 keeps what hv2_create_pixel gave it.
  for (unsigned b = 0; b < k.bands && b < v.size(); b++) {
    switch (k.sample) {
      case HV2_SAMPLE_1_BIT: hv2_set_pixel_sample_1bit(p, static_cast<unsigned char>(v[b])); break;
      case HV2_SAMPLE_2_BIT: hv2_set_pixel_sample_2bit(p, static_cast<unsigned char>(v[b])); break;
      case HV2_SAMPLE_4_BIT: hv2_set_pixel_sample_4bit(p, static_cast<unsigned char>(v[b])); break;
      case HV2_SAMPLE_INT8: hv2_set_pixel_sample_int8(p, static_cast<signed char>(v[b])); break;
      case HV2_SAMPLE_UINT8:
        // Only the uint8 and uint16 setters take a band index, so these are the sample types that
        // can carry several bands here.
        hv2_set_pixel_sample_uint8(p, static_cast<unsigned char>(b), static_cast<unsigned char>(v[b]));
        break;
      case HV2_SAMPLE_INT16: hv2_set_pixel_sample_int16(p, static_cast<short>(v[b])); break;
      case HV2_SAMPLE_UINT16:
        hv2_set_pixel_sample_uint16(p, static_cast<unsigned char>(b), static_cast<unsigned short>(v[b]));
        break;
      case HV2_SAMPLE_INT32: hv2_set_pixel_sample_int32(p, static_cast<int>(v[b])); break;
      case HV2_SAMPLE_UINT32: hv2_set_pixel_sample_uint32(p, static_cast<unsigned>(v[b])); break;
      case HV2_SAMPLE_FLOAT: hv2_set_pixel_sample_float(p, static_cast<float>(v[b])); break;
      default: hv2_set_pixel_sample_double(p, v[b]); break;
    }
  }
  return p;
}

void cmd_coverage(std::istringstream &in) {
  CoverageInfo c;
  std::string kind, comp, nd;
  in >> c.name >> kind >> comp >> c.tile >> c.res >> nd;
  const covtest::Kind *k = kind_named(kind);
  if (k == nullptr) {
    std::printf("ERR unknown kind\n");
    return;
  }
  c.kind = *k;
  // Base 0 lets the script write the code in decimal or hex: "33" and "0x21" give the same value.
  c.compression = static_cast<unsigned char>(std::stoi(comp, nullptr, 0));
  // The list is a single word, since >> stops at a blank: "1,2,3" gives three values, while "1, 2,
  // 3" would give only the first.
  if (!nd.empty()) {
    std::stringstream parts(nd);
    std::string v;
    while (std::getline(parts, v, ',')) c.nodata.push_back(std::stod(v));
  }
  // Without NODATA the coverage is one of the older register, whose nodata_pixel may be NULL.
  if (c.nodata.empty()) {
    const std::string err = covtest::legacy_register(db);
    // Goes to standard error, so the answer lines on standard output keep their form.
    if (!err.empty()) std::fprintf(stderr, "legacy register: %s\n", err.c_str());
  }
  hv2_pixel *pixel = make_pixel(c.kind, c.nodata);
  hv2_palette *pal = c.kind.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(c.kind) : nullptr;
  const int rc = hv2_create_dbms_coverage(db, c.name.c_str(), k->sample, k->pixel, k->bands, c.compression, 80, c.tile,
                                          c.tile, 4326, c.res, c.res, pixel, pal);
  // The pixel and the palette were made in this function and are released here, whether or not the
  // coverage was created.
  hv2_destroy_pixel(pixel);
  hv2_destroy_palette(pal);
  std::printf("coverage %d\n", rc);
  // Remembered only on success, so a later "section" cannot pick up a coverage that the database
  // refused.
  if (rc == 0) coverages.push_back(c);
}

// Cuts the section's pixels into base tiles from its north-west corner; pixels past the section
// take the no-data value (zeros without one), or zeros under a mask.
void cmd_section(std::istringstream &in) {
  std::string cov, name, path, padding;
  double minx = 0, maxy = 0;
  unsigned w = 0, h = 0;
  in >> cov >> name >> minx >> maxy >> w >> h >> path >> padding;
  // Any other last word, or none, selects no-data padding without a mask.
  const bool zero_masked = padding == "zero";
  CoverageInfo *c = find(cov);
  if (c == nullptr) {
    std::printf("ERR unknown coverage\n");
    return;
  }
  const covtest::Kind &k = c->kind;
  // Bytes of one whole pixel: 3 bands of 2-byte samples make 6. Every offset below is a pixel
  // index times this size.
  const size_t pix = static_cast<size_t>(k.bands) * covtest::sample_bytes(k.sample);
  // Rows run from north to south without padding, with the bands of a pixel side by side.
  std::vector<unsigned char> img(static_cast<size_t>(w) * h * pix);
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char *>(img.data()), static_cast<std::streamsize>(img.size()));
  // A read that gets fewer bytes than asked for sets the fail state. A longer file passes, and its
  // surplus is not read.
  if (!f) {
    std::printf("ERR short raw file\n");
    return;
  }
  // Rows count downwards from maxy. With minx 10, maxy 50, 300 x 200 pixels and res 0.1, maxx is
  // 40 and miny is 30.
  const double res = c->res, maxx = minx + w * res, miny = maxy - h * res;
  // OR IGNORE lets further sections of the same coverage meet an existing level 0 row without an
  // error. The 1:2, 1:4 and 1:8 columns hold the base resolution times 2, 4 and 8, and %.17g
  // writes doubles with enough digits to read back unchanged.
  char *sql = sqlite3_mprintf(
      "INSERT OR IGNORE INTO \"%w_levels\" (pyramid_level, x_resolution_1_1, y_resolution_1_1, x_resolution_1_2, "
      "y_resolution_1_2, x_resolution_1_4, y_resolution_1_4, x_resolution_1_8, y_resolution_1_8) VALUES (0, %.17g, "
      "%.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g)",
      cov.c_str(), res, res, 2 * res, 2 * res, 4 * res, 4 * res, 8 * res, 8 * res);
  exec(sql);
  sqlite3_free(sql);
  sql = sqlite3_mprintf(
      "INSERT INTO \"%w_sections\" (section_name, width, height, file_path, geometry) VALUES (%Q, %u, %u, NULL, "
      "BuildMbr(%.17g, %.17g, %.17g, %.17g, 4326))",
      cov.c_str(), name.c_str(), w, h, minx, miny, maxx, maxy);
  // The result is kept so that the SQL text is freed on both paths before the function gives up.
  const bool ok = exec(sql);
  sqlite3_free(sql);
  if (!ok) return;
  // Has to be read before the tile loop, because each tile insert replaces the connection's last
  // rowid.
  const long long section_id = sqlite3_last_insert_rowid(db);
  const unsigned t = c->tile;
  hv2_pixel *nd = make_pixel(k, c->nodata);
  // One ready-padded tile, copied for each tile below, so that only pixels inside the section need
  // writing.
  std::vector<unsigned char> fill(static_cast<size_t>(t) * t * pix);
  // Zero padding takes precedence over the coverage's no-data values; palette coverages have their
  // own fill routine.
  if (zero_masked)
    std::fill(fill.begin(), fill.end(), 0);
  else if (k.pixel == HV2_PIXEL_PALETTE)
    hv2_fill_palette_no_data_buffer(fill.data(), t, t, nd);
  else
    hv2_fill_no_data_buffer(fill.data(), t, t, k.sample, k.bands, nd);
  hv2_destroy_pixel(nd);
  sqlite3_stmt *ins = nullptr;
  // Prepared once and run again for each tile. The text is a temporary string, which is enough
  // because SQLite compiles it within this call.
  sqlite3_prepare_v2(
      db,
      ("INSERT INTO " + q(cov + "_tile_data") + " (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)").c_str(),
      -1, &ins, nullptr);
  int tiles = 0;
  // Tiles start wherever the section still has pixels, which rounds the count up: a width of 600
  // with 256-pixel tiles gives columns at 0, 256 and 512.
  for (unsigned ty = 0; ty * t < h; ty++)
    for (unsigned tx = 0; tx * t < w; tx++) {
      std::vector<unsigned char> px = fill;
      for (unsigned r = 0; r < t; r++)
        for (unsigned col = 0; col < t; col++) {
          // Position in the whole section. In tile column 2 with side 256, col 88 is x 600,
          // already outside a width of 600, so that pixel keeps its padding.
          const unsigned x = tx * t + col, y = ty * t + r;
          if (x < w && y < h)
            std::memcpy(&px[(static_cast<size_t>(r) * t + col) * pix], &img[(static_cast<size_t>(y) * w + x) * pix],
                        pix);
        }
      std::vector<unsigned char> mask(static_cast<size_t>(t) * t, 0);
      // True when the tile reaches past the east or south side. At width 600 and side 256, tx 1
      // ends at 512 and is full, while tx 2 ends at 768 and is an edge tile.
      const bool edge = (tx + 1) * t > w || (ty + 1) * t > h;
      // 1 marks pixels inside the section, 0 the padding.
      for (unsigned r = 0; r < t; r++)
        for (unsigned col = 0; col < t; col++) mask[r * t + col] = tx * t + col < w && ty * t + r < h ? 1 : 0;
      // Only padded edge tiles in "zero" mode get the mask; full tiles are passed without one.
      hv2_raster *raster = covtest::make_raster(k, t, t, px, zero_masked && edge ? &mask : nullptr);
      unsigned char *odd = nullptr, *even = nullptr;
      int odd_size = 0, even_size = 0;
      if (raster == nullptr ||
          hv2_raster_encode(raster, c->compression, &odd, &odd_size, &even, &even_size, 80, 1) != 0) {
        std::printf("ERR encode\n");
        hv2_destroy_raster(raster);
        return;
      }
      hv2_destroy_raster(raster);
      // The tile's north-west corner. Its geometry spans the full tile side even where the section
      // ends earlier, so pixel size stays the same in edge tiles.
      const double tminx = minx + tx * t * res, tmaxy = maxy - ty * t * res;
      sql = sqlite3_mprintf(
          "INSERT INTO \"%w_tiles\" (tile_id, pyramid_level, section_id, geometry) VALUES (NULL, 0, %lld, "
          "BuildMbr(%.17g, %.17g, %.17g, %.17g, 4326))",
          cov.c_str(), section_id, tminx, tmaxy - t * res, tminx + t * res, tmaxy);
      exec(sql);
      sqlite3_free(sql);
      // SQLite keeps bindings across a reset. Without the clearing, a tile with no even half would
      // be stored with the even blob of the tile before it.
      sqlite3_reset(ins);
      sqlite3_clear_bindings(ins);
      // The row just inserted in the tiles table supplies the key that joins geometry and pixel
      // data. No other insert may come in between.
      sqlite3_bind_int64(ins, 1, sqlite3_last_insert_rowid(db));
      // Passing free as the destructor hands the encoder's buffer to SQLite, so it must not be
      // freed here as well.
      sqlite3_bind_blob(ins, 2, odd, odd_size, free);
      if (even != nullptr) sqlite3_bind_blob(ins, 3, even, even_size, free);
      if (sqlite3_step(ins) != SQLITE_DONE) std::printf("ERR tile data: %s\n", sqlite3_errmsg(db));
      tiles++;
    }
  sqlite3_finalize(ins);
  // Takes the union of all sections, not just the new one, so sections may be added in any order.
  sql = sqlite3_mprintf(
      "UPDATE raster_coverages SET extent_minx = (SELECT Min(MbrMinX(geometry)) FROM \"%w_sections\"), "
      "extent_miny = (SELECT Min(MbrMinY(geometry)) FROM \"%w_sections\"), extent_maxx = (SELECT "
      "Max(MbrMaxX(geometry)) FROM \"%w_sections\"), extent_maxy = (SELECT Max(MbrMaxY(geometry)) FROM "
      "\"%w_sections\") WHERE coverage_name = %Q",
      cov.c_str(), cov.c_str(), cov.c_str(), cov.c_str(), cov.c_str());
  exec(sql);
  sqlite3_free(sql);
  std::printf("section %lld %d\n", section_id, tiles);
}

// "dump COV DIR [all]": the pyramid tiles, or with "all" level 0 too.
void cmd_dump(std::istringstream &in) {
  std::string cov, dir, which;
  in >> cov >> dir >> which;
  sqlite3_stmt *st = nullptr;
  // Sorted by level and then tile id, so the answer has a defined order. Tiles without a tile_data
  // row drop out through the join.
  const std::string sql =
      "SELECT t.tile_id, t.pyramid_level, t.section_id, MbrMinX(t.geometry), MbrMinY(t.geometry), "
      "MbrMaxX(t.geometry), MbrMaxY(t.geometry), d.tile_data_odd, d.tile_data_even FROM " +
      q(cov + "_tiles") + " AS t JOIN " + q(cov + "_tile_data") +
      " AS d ON (d.tile_id = t.tile_id) WHERE t.pyramid_level >= " + (which == "all" ? "0" : "1") +
      " ORDER BY t.pyramid_level, t.tile_id";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::printf("ERR %s\n", sqlite3_errmsg(db));
    return;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    const long long id = sqlite3_column_int64(st, 0);
    // Column pointers last only until the next step, so the tile is decoded and written within
    // this pass.
    const auto *odd = static_cast<const unsigned char *>(sqlite3_column_blob(st, 7));
    const int odd_size = sqlite3_column_bytes(st, 7);
    const auto *even = static_cast<const unsigned char *>(sqlite3_column_blob(st, 8));
    const int even_size = sqlite3_column_bytes(st, 8);
    unsigned short w = 0, h = 0;
    unsigned char s = 0, p = 0, b = 0, comp = 0;
    uint32_t crc = 0;
    // The blob's header supplies the size, types and compression for the answer line; the pixels
    // come from the decode below.
    hv2_check_odd_tile_blob(odd, odd_size, &w, &h, &s, &p, &b, &comp, &crc);
    hv2_raster *r = hv2_raster_decode(HV2_SCALE_1_1, odd, odd_size, even, even_size, nullptr);
    if (r == nullptr) {
      std::printf("ERR decode %lld\n", id);
      // One undecodable tile gives an error line, and the rest are still dumped.
      continue;
    }
    int size = 0, mask_size = 0;
    const unsigned char *px = hv2_get_raster_pixels(r, &size);
    const unsigned char *mk = hv2_get_raster_mask(r, &mask_size);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tile line names its id.
    std::ofstream(dir + "/" + std::to_string(id) + ".px", std::ios::binary)
        .write(reinterpret_cast<const char *>(px), size);
    if (mk != nullptr)
      std::ofstream(dir + "/" + std::to_string(id) + ".mk", std::ios::binary)
          .write(reinterpret_cast<const char *>(mk), mask_size);
    // A NULL section_id is printed as -1, since sqlite3_column_int64 would turn it into 0. The
    // last field is 1 only when an .mk file was written too.
    std::printf("tile %lld %d %lld %.17g %.17g %.17g %.17g %u %u %d %d %d %d %d\n", id, sqlite3_column_int(st, 1),
                sqlite3_column_type(st, 2) == SQLITE_NULL ? -1LL : static_cast<long long>(sqlite3_column_int64(st, 2)),
                sqlite3_column_double(st, 3), sqlite3_column_double(st, 4), sqlite3_column_double(st, 5),
                sqlite3_column_double(st, 6), w, h, s, p, b, comp, mk != nullptr ? 1 : 0);
    hv2_destroy_raster(r);
  }
  sqlite3_finalize(st);
}

// Reads a window back through the coverage reader, in the coverage's own pixel type or, with a
// last word "gray", as GRAYSCALE.
void cmd_read(std::istringstream &in) {
  std::string cov, path, as;
  unsigned w = 0, h = 0;
  double minx = 0, maxy = 0, res = 0;
  in >> cov >> w >> h >> minx >> maxy >> res >> path >> as;
  hv2_coverage *c = hv2_create_coverage_from_dbms(db, cov.c_str());
  unsigned char sample = 0, pixel = 0, bands = 0;
  hv2_get_coverage_type(c, &sample, &pixel, &bands);
  // Changes only the pixel type asked of the reader; sample type and bands were fetched from the
  // coverage.
  if (as == "gray") pixel = HV2_PIXEL_GRAYSCALE;
  unsigned char *buf = nullptr;
  int size = 0;
  hv2_palette *pal = nullptr;
  // The window hangs from its north-west corner: minx 10, maxy 50, 100 x 40 pixels at 0.5 reach
  // maxx 60 and miny 30. Bounds, size and resolution therefore agree.
  const int rc = hv2_get_raw_raster_data(db, c, w, h, minx, maxy - h * res, minx + w * res, maxy, res, res, &buf, &size,
                                         &pal, pixel);
  // The file is written only on success, while the answer line below is printed either way.
  if (rc == 0) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(buf), size);
  std::free(buf);
  hv2_destroy_palette(pal);
  hv2_destroy_coverage(c);
  std::printf("read %d %d\n", rc, size);
}

// "geotiff COV W H MINX MAXY RES PATH": the window exported as an uncompressed GeoTIFF.
void cmd_geotiff(std::istringstream &in) {
  std::string cov, path;
  unsigned w = 0, h = 0;
  double minx = 0, maxy = 0, res = 0;
  in >> cov >> w >> h >> minx >> maxy >> res >> path;
  hv2_coverage *c = hv2_create_coverage_from_dbms(db, cov.c_str());
  // Uses the same window arithmetic as cmd_read, so both commands can be given the same numbers.
  const int rc = hv2_export_coverage_geotiff(db, path.c_str(), c, res, res, minx, maxy - h * res, minx + w * res, maxy,
                                             w, h, HV2_COMPRESSION_NONE, 256, 0);
  hv2_destroy_coverage(c);
  std::printf("geotiff %d\n", rc);
}

void cmd_sql(const std::string &text) {
  sqlite3_stmt *st = nullptr;
  // Only the first statement in the text is compiled; anything after its semicolon is not run.
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::printf("ERR %s\n", sqlite3_errmsg(db));
    return;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); i++) {
      if (i) row += "|";
      // SQL NULL comes back as a null pointer and is printed as the word NULL, so the row keeps
      // its number of columns.
      const unsigned char *t = sqlite3_column_text(st, i);
      row += t ? reinterpret_cast<const char *>(t) : "NULL";
    }
    std::printf("row %s\n", row.c_str());
  }
  sqlite3_finalize(st);
  // Closes the list, so a query without rows still gives an answer.
  std::printf("end\n");
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    // Both commands set up the connection alike; only "open" goes on to create the metadata and
    // the coverage tables.
    if (cmd == "open" || cmd == "reopen") {
      std::string path;
      in >> path;
      sqlite3_open(path.c_str(), &db);
      cache = quorvex_alloc_connection();
      quorvex_init_ex(db, cache, 0);
      // SQLite holds this setting per connection and does not store it in the file, so "reopen"
      // needs it too.
      exec("PRAGMA foreign_keys = 1");
      if (cmd == "open") {
        exec("SELECT InitSpatialMetaData(1, 'WGS84')");
        exec("SELECT CreateRasterCoveragesTable()");
      }
      std::printf("open\n");
    } else if (cmd == "coverage") {
      cmd_coverage(in);
    } else if (cmd == "section") {
      cmd_section(in);
    } else if (cmd == "build") {
      std::string cov, sec;
      int forced = 0;
      in >> cov >> sec >> forced;
      std::fflush(stdout);
      const int rc = hv2_build_section_pyramid(db, cov.c_str(), sec.c_str(), forced);
      std::printf("rc %d\n", rc);
    } else if (cmd == "build_all") {
      std::string cov;
      int forced = 0;
      in >> cov >> forced;
      const int rc = hv2_build_all_section_pyramids(db, cov.c_str(), forced);
      std::printf("rc %d\n", rc);
    } else if (cmd == "mono") {
      std::string cov;
      int scale = 1;
      in >> cov >> scale;
      const int rc = hv2_build_monolithic_pyramid(db, cov.c_str(), scale);
      std::printf("rc %d\n", rc);
    } else if (cmd == "delete") {
      std::string cov, sec;
      in >> cov >> sec;
      std::printf("rc %d\n", hv2_delete_section_pyramid(db, cov.c_str(), sec.c_str()));
    } else if (cmd == "delete_all") {
      std::string cov;
      in >> cov;
      std::printf("rc %d\n", hv2_delete_all_pyramids(db, cov.c_str()));
    } else if (cmd == "dump") {
      cmd_dump(in);
    } else if (cmd == "levels") {
      std::string cov;
      in >> cov;
      // Answers through cmd_sql, so a level appears as "row 0|0.1|0.1" and the list finishes with
      // "end".
      cmd_sql("SELECT pyramid_level, x_resolution_1_1, y_resolution_1_1 FROM " + q(cov + "_levels") +
              " ORDER BY pyramid_level");
    } else if (cmd == "read") {
      cmd_read(in);
    } else if (cmd == "geotiff") {
      cmd_geotiff(in);
    } else if (cmd == "sql") {
      // Taken from the raw line, since >> would split the statement at blanks: "sql SELECT 1"
      // leaves "SELECT 1".
      cmd_sql(line.substr(4));
    }
    // Standard output is block-buffered on a pipe. Without the flush, a script waiting for its
    // answer before sending the next command would hang.
    std::fflush(stdout);
  }
  // The cache was given to quorvex_init_ex for this connection, so the connection is closed first.
  if (db != nullptr) sqlite3_close(db);
  if (cache != nullptr) quorvex_cleanup_ex(cache);
  return 0;
}
