// The import's checksum skip against the full tile check. The import vouches for the pair it has
// just encoded (JustEncoded) so that the coverage's tile trigger does not compute the checksums
// again; that is right only if it gives what the full check gives. Over seeded kinds, codecs,
// qualities, byte orders, masks, tile sizes and contents: every encoded pair passes the full check
// unvouched; the insert made under the vouch, as the import makes it, stores those very bytes,
// which pass the full check again when read back; and a damaged copy (or an exact one) inserted
// through SQL while the vouch stands is refused exactly when the full check refuses it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "../coverage/coverage_test_util.h"
#include "halvane/coverage/store/coverage_internal.h"

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t read32(const Bytes &b, size_t at, bool le) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(b[at + (le ? i : 3 - i)]) << (8 * i);
  return v;
}

void write32(Bytes &b, size_t at, uint32_t v, bool le) {
  for (int i = 0; i < 4; i++) b[at + (le ? i : 3 - i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes the checksums of a pair again after a change, where the blobs' lengths still read: the
// odd blob's over its body, its copy in the even blob and the even blob's over its body.
void reseal(Bytes &odd, Bytes *even) {
  if (odd.size() < 41 || odd[2] > 1) return;
  const bool le = odd[2] == 1;
  const uint64_t body = 35ull + read32(odd, 19, le) + read32(odd, 27, le);
  if (odd.size() < body + 5) return;
  const uint32_t crc = hv2cov::crc32_of(odd.data(), static_cast<size_t>(body));
  write32(odd, static_cast<size_t>(body), crc, le);
  if (even == nullptr || even->size() < 33 || (*even)[2] > 1) return;
  const bool even_le = (*even)[2] == 1;
  write32(*even, 13, crc, even_le);
  const uint64_t even_body = 27ull + read32(*even, 21, even_le);
  if (even->size() < even_body + 5) return;
  write32(*even, static_cast<size_t>(even_body), hv2cov::crc32_of(even->data(), static_cast<size_t>(even_body)),
          even_le);
}

const char *const kDamages[] = {"exact copy",          "odd byte flipped",     "even byte flipped",
                                "pixel byte resealed", "header byte resealed", "odd blob cut",
                                "odd blob lengthened", "even blob dropped"};

struct Pair {
  Bytes odd, even;
  bool has_even = false;
};

// A copy of the pair damaged in the way `damage` names, at places drawn from `rng`.
Pair damaged(const Pair &p, int damage, std::mt19937 &rng) {
  Pair d = p;
  Bytes &target = damage == 2 && d.has_even ? d.even : d.odd;
  switch (damage) {
    case 0: break;
    case 1:
    case 2: {
      const size_t at = rng() % target.size();
      const auto flip = static_cast<unsigned char>(1 + rng() % 255);
      target[at] ^= flip;
      break;
    }
    case 3:
    case 4: {
      // past the 32 header bytes into the pixels, or among them
      const size_t at = damage == 3 ? 32 + rng() % (d.odd.size() - 40) : rng() % 32;
      const auto flip = static_cast<unsigned char>(1 + rng() % 255);
      d.odd[at] ^= flip;
      reseal(d.odd, d.has_even ? &d.even : nullptr);
      break;
    }
    case 5: d.odd.resize(d.odd.size() - (1 + rng() % 8)); break;
    case 6: {
      const size_t more = 1 + rng() % 8;
      for (size_t i = 0; i < more; i++) d.odd.push_back(static_cast<unsigned char>(rng()));
      break;
    }
    default: d.has_even = false; d.even.clear();
  }
  return d;
}

// The full check, with no vouch standing on this thread.
int full_check(const Pair &p, const covtest::Kind &k, unsigned comp, unsigned tw, unsigned th) {
  return hv2_check_tile_for_coverage(0, tw, th, p.odd.data(), static_cast<int>(p.odd.size()),
                                     p.has_even ? p.even.data() : nullptr, static_cast<int>(p.even.size()), k.sample,
                                     k.pixel, k.bands, static_cast<unsigned char>(comp));
}

struct Db : metadata_test::Connection {
  Db() {
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    exec("SELECT CreateRasterCoveragesTable()");
  }
  // The pair stored for the tile: odd, even (empty and false when NULL).
  bool read_pair(const std::string &coverage, sqlite3_int64 tile_id, Pair *out) {
    sqlite3_stmt *st = nullptr;
    const std::string sql = "SELECT tile_data_odd, tile_data_even FROM \"" + coverage +
                            "_tile_data\" WHERE tile_id = ?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(st, 1, tile_id);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
      const auto *odd = static_cast<const unsigned char *>(sqlite3_column_blob(st, 0));
      out->odd.assign(odd, odd + sqlite3_column_bytes(st, 0));
      out->has_even = sqlite3_column_type(st, 1) == SQLITE_BLOB;
      const auto *even = static_cast<const unsigned char *>(sqlite3_column_blob(st, 1));
      out->even.assign(even, even + (out->has_even ? sqlite3_column_bytes(st, 1) : 0));
    }
    sqlite3_finalize(st);
    return found;
  }
};

// The encoded pair until the tile writer takes it over.
struct Blobs {
  unsigned char *odd = nullptr, *even = nullptr;
  Blobs(unsigned char *o, unsigned char *e) : odd(o), even(e) {}
  Blobs(const Blobs &) = delete;
  Blobs &operator=(const Blobs &) = delete;
  void hand_over() { odd = even = nullptr; }
  ~Blobs() {
    std::free(odd);
    std::free(even);
  }
};

struct Raster {
  hv2_raster *r = nullptr;
  ~Raster() { hv2_destroy_raster(r); }
};

TEST(VouchedTiles, GiveWhatTheFullCheckGives) {
  Db d;
  std::mt19937 rng(20261230);
  const unsigned sizes[] = {256, 512};
  int encoded = 0, case_no = 0, stored = 0;
  int damaged_passed = 0, damaged_refused = 0;
  std::map<unsigned, int> per_codec;
  std::map<std::string, int> per_kind;
  std::map<int, int> per_damage_refused, per_damage_passed;
  for (int round = 0; round < 2; round++) {
    for (const covtest::Kind &k : covtest::kinds()) {
      for (const unsigned char comp : covtest::compressions()) {
        const int quality = 1 + static_cast<int>(rng() % 100);
        const bool masked = rng() % 2 == 0;
        const int little_endian = static_cast<int>(rng() % 2);
        const unsigned tw = sizes[rng() % 2];
        const unsigned th = sizes[rng() % 2];
        const unsigned content = rng();
        const int damage = static_cast<int>(rng() % 8);
        const bool bound_static = rng() % 2 == 0;
        const std::string what = std::string(k.name) + " codec " + std::to_string(comp) + " quality " +
                                 std::to_string(quality) + (masked ? " masked" : "") + " le " +
                                 std::to_string(little_endian) + " " + std::to_string(tw) + "x" + std::to_string(th) +
                                 " content " + std::to_string(content) + ", " + kDamages[damage];
        SCOPED_TRACE(what);
        const std::vector<unsigned char> mask = covtest::make_mask(tw, th, content);
        Raster raster;
        raster.r = covtest::make_raster(k, tw, th, covtest::make_pixels(k, tw, th, content), masked ? &mask : nullptr);
        ASSERT_NE(raster.r, nullptr);
        unsigned char *odd = nullptr, *even = nullptr;
        int odd_size = 0, even_size = 0;
        if (hv2_raster_encode(raster.r, comp, &odd, &odd_size, &even, &even_size, quality, little_endian) != 0)
          continue;  // the codec does not store this kind
        Blobs owned(odd, even);
        encoded++;
        per_codec[comp]++;
        per_kind[k.name]++;
        Pair made;
        made.odd.assign(odd, odd + odd_size);
        made.has_even = even != nullptr;
        if (even != nullptr) made.even.assign(even, even + even_size);
        // Every pair the encoder makes passes the full check, with no vouch standing.
        EXPECT_EQ(full_check(made, k, comp, tw, th), 0);
        const Pair copy = damaged(made, damage, rng);
        const bool copy_passes = full_check(copy, k, comp, tw, th) == 0;

        // A coverage of the kind with a section and its base level, as the import has them.
        const std::string name = "c" + std::to_string(case_no++);
        hv2_palette *coverage_palette = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
        hv2_pixel *nd = covtest::any_nodata(k.sample, k.pixel, k.bands);  // the checks never read it
        const int created = hv2_create_dbms_coverage(d.db, name.c_str(), k.sample, k.pixel, k.bands, comp, quality, tw,
                                                     th, 4326, 1.0, 1.0, nd, coverage_palette);
        hv2_destroy_pixel(nd);
        hv2_destroy_palette(coverage_palette);
        ASSERT_EQ(created, 0);
        hv2_section_statements st{};
        ASSERT_EQ(hv2_prepare_section_statements(d.db, name.c_str(), &st), 1);
        int64_t section_id = -1;
        ASSERT_EQ(hv2_insert_section(d.db, "/s/a.tif", nullptr, 4326, static_cast<int>(tw), static_cast<int>(th), 0, 0,
                                     tw, th, st.section_insert, &section_id),
                  1);
        ASSERT_EQ(hv2_insert_section_levels(d.db, 1.0, 1.0, 1.0, k.sample, st.level_insert), 1);
        hv2_raster_statistics *acc = hv2_create_raster_statistics(k.sample, k.bands);
        ASSERT_NE(acc, nullptr);
        // The import's statistics: from the raster for a lossless codec, else from the blobs.
        hv2_raster_statistics *tile_stats = covtest::lossy(comp) ? nullptr
                                                                 : hv2_compute_raster_statistics(raster.r, nullptr);
        hv2_palette *palette = k.pixel == HV2_PIXEL_PALETTE ? hv2_clone_palette(hv2_get_raster_palette(raster.r))
                                                            : nullptr;
        hv2_destroy_raster(raster.r);
        raster.r = nullptr;

        sqlite3_int64 stored_id = -1;
        {
          const hv2cov::JustEncoded vouch(odd, odd_size, even, even_size);
          // The copy, through SQL, while the import vouches for its own pair.
          d.exec("INSERT INTO \"" + name + "_tiles\" (pyramid_level, section_id, geometry) VALUES (0, " +
                 std::to_string(section_id) + ", BuildMbr(0, 0, 1, 1, 4326))");
          const sqlite3_int64 copy_id = sqlite3_last_insert_rowid(d.db);
          sqlite3_stmt *ins = nullptr;
          ASSERT_EQ(sqlite3_prepare_v2(d.db, ("INSERT INTO \"" + name + "_tile_data\" VALUES (?, ?, ?)").c_str(), -1,
                                       &ins, nullptr),
                    SQLITE_OK);
          sqlite3_bind_int64(ins, 1, copy_id);
          const auto keep = bound_static ? SQLITE_STATIC : SQLITE_TRANSIENT;
          sqlite3_bind_blob(ins, 2, copy.odd.data(), static_cast<int>(copy.odd.size()), keep);
          if (copy.has_even)
            sqlite3_bind_blob(ins, 3, copy.even.data(), static_cast<int>(copy.even.size()), keep);
          else
            sqlite3_bind_null(ins, 3);
          const int rc = sqlite3_step(ins);
          sqlite3_finalize(ins);
          EXPECT_EQ(rc == SQLITE_DONE, copy_passes) << sqlite3_errmsg(d.db);
          (copy_passes ? damaged_passed : damaged_refused)++;
          (copy_passes ? per_damage_passed : per_damage_refused)[damage]++;
          Pair back;
          EXPECT_EQ(d.read_pair(name, copy_id, &back), copy_passes);
          if (copy_passes) {
            EXPECT_EQ(back.odd, copy.odd);
            EXPECT_EQ(back.even, copy.even);
          }
          // The import's own insert of the pair it made: the writer owns the blobs from here on.
          owned.hand_over();
          ASSERT_EQ(hv2cov::insert_section_tile(d.db, odd, odd_size, even, even_size, section_id, 4326, 1.0, 1.0, tw,
                                                th, 0, tw, 0, th, nullptr, nullptr, palette, nullptr, st.tile_insert,
                                                st.tile_data_insert, acc, tile_stats),
                    1);
          stored_id = sqlite3_last_insert_rowid(d.db);
        }
        hv2_destroy_raster_statistics(tile_stats);
        hv2_destroy_raster_statistics(acc);
        hv2_finalize_section_statements(&st);

        // Read back, the stored pair is the one made, byte for byte, and passes the full check
        // again: by itself and through the coverage's SQL check.
        Pair back;
        ASSERT_TRUE(d.read_pair(name, stored_id, &back));
        EXPECT_EQ(back.odd, made.odd);
        EXPECT_EQ(back.has_even, made.has_even);
        EXPECT_EQ(back.even, made.even);
        EXPECT_EQ(full_check(back, k, comp, tw, th), 0);
        EXPECT_EQ(d.integer("SELECT IsValidRasterTile('" + name + "', 0, tile_data_odd, tile_data_even) FROM \"" +
                            name + "_tile_data\" WHERE tile_id = " + std::to_string(stored_id)),
                  1);
        stored++;
      }
    }
  }
  // The cases reach every codec and every kind, and the copies both pass and fail.
  EXPECT_GT(encoded, 100);
  EXPECT_EQ(stored, encoded);
  for (const unsigned char comp : covtest::compressions()) EXPECT_GT(per_codec[comp], 0) << "codec " << int(comp);
  for (const covtest::Kind &k : covtest::kinds()) EXPECT_GT(per_kind[k.name], 0) << k.name;
  EXPECT_GE(damaged_passed, 10);
  EXPECT_GE(damaged_refused, 40);
  EXPECT_GT(per_damage_passed[0], 0);   // an exact copy passes
  EXPECT_GT(per_damage_refused[1], 0);  // a flipped byte of the same length is refused
  EXPECT_GT(per_damage_passed[3], 0);   // resealed pixels pass the header checks
  std::printf("%d encoded, copies: %d passed, %d refused\n", encoded, damaged_passed, damaged_refused);
}

}  // namespace
