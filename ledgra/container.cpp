// The compound-file container: header, allocation tables, directory and streams, and the
// framing of flat BIFF2 to BIFF4 files. The whole file is in memory, so every sector read
// is a bounds check against the file's size, and every chain is walked at most once per
// sector of the file.
#include "ledgra/workbook.hpp"

#include <cstring>
#include <new>

namespace ledgra {

namespace {

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The bytes of sector n, or nullptr (with *code set) when the file does not hold `need`
// of them. A last sector may be cut short by the writer; only the bytes needed count.
const uint8_t *sector_bytes(const ledgra_workbook *wb, uint32_t n, size_t need, int *code) {
  const uint64_t offset = (static_cast<uint64_t>(n) + 1) * wb->container->sector_size;
  if (offset > wb->bytes.size()) {
    *code = LEDGRA_ERR_SEEK;
    return nullptr;
  }
  if (wb->bytes.size() - offset < need) {
    *code = LEDGRA_ERR_READ;
    return nullptr;
  }
  return wb->bytes.data() + offset;
}

uint64_t sectors_in_file(const ledgra_workbook *wb) { return wb->bytes.size() / wb->container->sector_size + 1; }

int load_fat_sector(ledgra_workbook *wb, uint32_t n) {
  ledgra_container &c = *wb->container;
  // A valid FAT never has more sectors than the file; more is a loop or garbage.
  if (c.fat.size() / (c.sector_size / 4) >= sectors_in_file(wb)) return LEDGRA_ERR_READ;
  int code = 0;
  const uint8_t *p = sector_bytes(wb, n, c.sector_size, &code);
  if (!p) return code;
  try {
    for (size_t i = 0; i < c.sector_size / 4u; ++i) c.fat.push_back(le32(p + 4 * i));
    c.fat_sectors.push_back(n);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  return LEDGRA_OK;
}

// Follows a chain of the FAT from `start`, calling take(sector) for each sector until the
// end-of-chain mark or until take answers false. Cycles and sectors beyond the FAT give -13.
template <typename Take>
int walk_chain(const ledgra_workbook *wb, const std::vector<uint32_t> &table, uint32_t start, Take take,
               bool *reached_end) {
  *reached_end = false;
  std::vector<bool> seen;
  try {
    seen.assign(table.size(), false);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  uint32_t sector = start;
  while (sector != kEndOfChain) {
    if (sector >= table.size() || seen[sector]) return LEDGRA_ERR_BAD_SECTOR;
    seen[sector] = true;
    int code = 0;
    if (!take(sector, &code)) return code;
    sector = table[sector];
  }
  (void)wb;
  *reached_end = true;
  return LEDGRA_OK;
}

bool name_is(const uint8_t *entry, const char *ascii) {
  size_t bytes = le16(entry + 64);
  if (bytes > 64) bytes = 64;
  const size_t units = bytes / 2;
  size_t i = 0;
  for (; ascii[i]; ++i) {
    if (i >= units || le16(entry + 2 * i) != static_cast<unsigned char>(ascii[i])) return false;
  }
  return i == units || le16(entry + 2 * i) == 0;
}

}  // namespace

int ledgra_read_header(ledgra_workbook *wb) {
  if (wb->bytes.size() < 512) return LEDGRA_ERR_READ;
  const uint8_t *h = wb->bytes.data();
  if (std::memcmp(h, kSignature, 8) != 0) return LEDGRA_ERR_NOT_COMPOUND;
  const uint16_t shift = le16(h + 30);
  if (shift != 9 && shift != 12) return LEDGRA_ERR_SECTOR_SIZE;
  wb->container_major = le16(h + 26);
  wb->sector_size = static_cast<uint16_t>(1u << shift);

  wb->container.reset(new (std::nothrow) ledgra_container);
  if (!wb->container) return LEDGRA_ERR_NO_MEMORY;
  ledgra_container &c = *wb->container;
  c.sector_size = wb->sector_size;
  c.first_directory_sector = le32(h + 48);

  for (int i = 0; i < 109; ++i) {
    const uint32_t n = le32(h + 76 + 4 * i);
    if (n == kFreeSector) continue;
    if (int code = load_fat_sector(wb, n)) return code;
  }

  const uint32_t difat_sectors = le32(h + 72);
  if (difat_sectors > 0) {
    if (difat_sectors > sectors_in_file(wb)) return LEDGRA_ERR_READ;
    std::vector<bool> seen;
    try {
      seen.assign(sectors_in_file(wb), false);
    } catch (const std::bad_alloc &) {
      return LEDGRA_ERR_NO_MEMORY;
    }
    const size_t per_sector = c.sector_size / 4u;
    uint32_t sector = le32(h + 68);
    uint32_t read = 0;
    bool ended = false;
    while (read < difat_sectors && !ended) {
      if (sector >= seen.size() || seen[sector]) return LEDGRA_ERR_READ;
      seen[sector] = true;
      int code = 0;
      const uint8_t *p = sector_bytes(wb, sector, c.sector_size, &code);
      if (!p) return code;
      try {
        c.difat_sectors.push_back(sector);
      } catch (const std::bad_alloc &) {
        return LEDGRA_ERR_NO_MEMORY;
      }
      ++read;
      uint32_t next = kEndOfChain;
      for (size_t i = 0; i < per_sector; ++i) {
        const uint32_t e = le32(p + 4 * i);
        if (e == kEndOfChain) {
          ended = true;
          break;
        }
        if (i == per_sector - 1) {
          next = e;
          break;
        }
        if (e == kFreeSector) continue;
        if (int fcode = load_fat_sector(wb, e)) return fcode;
      }
      sector = next;
    }
    if (read < difat_sectors) return LEDGRA_ERR_READ;
  }

  if (le32(h + 64) != 0) {
    c.mini_cutoff = le32(h + 56);
    c.mini_fat_start = le32(h + 60);
    c.mini_fat_sectors = le32(h + 64);
    const uint16_t mini_shift = le16(h + 32);
    c.mini_sector_size = static_cast<uint16_t>(mini_shift < shift ? 1u << mini_shift : 64u);
  }
  if (c.fat.empty()) return LEDGRA_ERR_NO_FAT;
  return LEDGRA_OK;
}

int ledgra_find_workbook_stream(ledgra_workbook *wb) {
  ledgra_container &c = *wb->container;
  bool found = false, root_seen = false;
  int failure = 0;
  const size_t per_sector = c.sector_size / 128u;
  auto take = [&](uint32_t sector, int *code) {
    const uint8_t *p = sector_bytes(wb, sector, c.sector_size, code);
    if (!p) {
      failure = *code;
      return false;
    }
    for (size_t i = 0; i < per_sector; ++i) {
      const uint8_t *e = p + 128 * i;
      if (!root_seen && name_is(e, "Root Entry")) {
        root_seen = true;
        c.root_start = le32(e + 116);
        c.root_size = le32(e + 120);
      } else if (name_is(e, "Workbook") || name_is(e, "Book")) {
        wb->stream_start = le32(e + 116);
        wb->stream_size = le32(e + 120);
        found = true;
        // The root entry comes first in a valid directory; stop at the workbook.
        return false;
      }
    }
    return true;
  };
  bool ended = false;
  int code = walk_chain(wb, c.fat, c.first_directory_sector, take, &ended);
  if (found) return LEDGRA_OK;
  if (failure) return failure;
  if (code && !ended) return code == LEDGRA_ERR_BAD_SECTOR ? LEDGRA_ERR_NO_WORKBOOK : code;
  return LEDGRA_ERR_NO_WORKBOOK;
}

int ledgra_load_mini_stream(ledgra_workbook *wb) {
  ledgra_container &c = *wb->container;
  if (c.root_size == 0 || c.root_size > wb->bytes.size()) return LEDGRA_ERR_MINI_STREAM;
  try {
    c.mini_stream.clear();
    c.mini_stream.reserve(c.root_size);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  bool overlong = false;
  auto take = [&](uint32_t sector, int *code) {
    const size_t left = c.root_size - c.mini_stream.size();
    if (left == 0) {
      overlong = true;
      *code = LEDGRA_ERR_MINI_STREAM;
      return false;
    }
    const size_t n = left < c.sector_size ? left : c.sector_size;
    const uint8_t *p = sector_bytes(wb, sector, n, code);
    if (!p) return false;
    c.mini_stream.insert(c.mini_stream.end(), p, p + n);
    return true;
  };
  bool ended = false;
  int code = walk_chain(wb, c.fat, c.root_start, take, &ended);
  if (overlong) return LEDGRA_ERR_MINI_STREAM;
  if (code) return code;
  if (c.mini_stream.size() != c.root_size) return LEDGRA_ERR_MINI_STREAM;
  return LEDGRA_OK;
}

namespace {

// The sectors of the file that belong to the container's own structures: the FAT, the DIFAT,
// the directory, the mini FAT and the mini stream. A stream's chain that runs into one of
// them (or loops) is corrupt: its bytes would be those of another structure.
int mark_structures(const ledgra_workbook *wb, std::vector<bool> &used) {
  const ledgra_container &c = *wb->container;
  try {
    used.assign(c.fat.size(), false);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  for (const std::vector<uint32_t> *list : {&c.fat_sectors, &c.difat_sectors})
    for (uint32_t n : *list)
      if (n < used.size()) used[n] = true;
  for (uint32_t start : {c.first_directory_sector, c.mini_fat_start, c.root_start}) {
    if (start == kEndOfChain || start == kFreeSector) continue;
    bool ended = false;
    const int code = walk_chain(
        wb, c.fat, start,
        [&](uint32_t sector, int *) {
          used[sector] = true;
          return true;
        },
        &ended);
    if (code == LEDGRA_ERR_NO_MEMORY) return code;
  }
  return LEDGRA_OK;
}

}  // namespace

// Gathers the workbook stream's bytes: from its own sectors, or from the mini stream by
// following the mini FAT, so that a workbook that is not the mini stream's first stream,
// or whose mini sectors are not in order, is read right.
int gather_stream(ledgra_workbook *wb) {
  ledgra_container &c = *wb->container;
  wb->stream.clear();
  const uint32_t size = wb->stream_size;
  // No stream is longer than its file: reserve no more than that.
  const uint64_t limit = size;
  auto reserve = [&] {
    try {
      wb->stream.reserve(static_cast<size_t>(size < wb->bytes.size() ? size : wb->bytes.size()));
    } catch (const std::bad_alloc &) {
      return false;
    }
    return true;
  };
  // Streams below the cutoff live in the mini stream.
  wb->stream_in_mini = c.mini_cutoff != 0 && size < c.mini_cutoff;
  if (!wb->stream_in_mini) {
    // First walk the chain without copying: when every sector follows the one before in
    // the file, the stream is read where it lies.
    const uint8_t *first = nullptr;
    size_t got = 0;
    bool contiguous = true;
    std::vector<bool> used;
    if (int code = mark_structures(wb, used)) return code;
    auto look = [&](uint32_t sector, int *code) {
      const size_t left = limit - got;
      if (left == 0) return false;  // the declared size is complete
      if (used[sector]) {
        *code = LEDGRA_ERR_CHAIN;
        return false;
      }
      const size_t n = left < c.sector_size ? left : c.sector_size;
      const uint8_t *p = sector_bytes(wb, sector, n, code);
      if (!p) return false;
      if (got == 0)
        first = p;
      else if (p != first + got)
        contiguous = false;
      got += n;
      return true;
    };
    bool ended = false;
    if (int code = walk_chain(wb, c.fat, wb->stream_start, look, &ended))
      return code == LEDGRA_ERR_BAD_SECTOR && wb->stream_start < c.fat.size() ? LEDGRA_ERR_CHAIN : code;
    // A chain that ends before the stream's size leaves the rest of the workbook unread.
    if (got < limit) return LEDGRA_ERR_CHAIN;
    if (contiguous) {
      wb->stream_data = first;
      wb->stream_length = got;
      return LEDGRA_OK;
    }
    if (!reserve()) return LEDGRA_ERR_NO_MEMORY;
    auto take = [&](uint32_t sector, int *code) {
      const size_t left = limit - wb->stream.size();
      if (left == 0) return false;  // the declared size is complete
      const size_t n = left < c.sector_size ? left : c.sector_size;
      const uint8_t *p = sector_bytes(wb, sector, n, code);
      if (!p) return false;
      wb->stream.insert(wb->stream.end(), p, p + n);
      return true;
    };
    const int code = walk_chain(wb, c.fat, wb->stream_start, take, &ended);
    wb->stream_data = wb->stream.data();
    wb->stream_length = wb->stream.size();
    return code;
  }

  if (!reserve()) return LEDGRA_ERR_NO_MEMORY;
  if (int code = ledgra_load_mini_stream(wb)) return code;
  // The mini FAT, a regular chain of its own.
  std::vector<uint32_t> mini_fat;
  auto take_fat = [&](uint32_t sector, int *code) {
    const uint8_t *p = sector_bytes(wb, sector, c.sector_size, code);
    if (!p) return false;
    for (size_t i = 0; i < c.sector_size / 4u; ++i) mini_fat.push_back(le32(p + 4 * i));
    return true;
  };
  bool ended = false;
  try {
    if (int code = walk_chain(wb, c.fat, c.mini_fat_start, take_fat, &ended))
      return code == LEDGRA_ERR_NO_MEMORY ? code : LEDGRA_ERR_MINI_STREAM;
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  const size_t mss = c.mini_sector_size;
  auto take_mini = [&](uint32_t sector, int *code) {
    const size_t left = limit - wb->stream.size();
    if (left == 0) return false;
    const uint64_t offset = static_cast<uint64_t>(sector) * mss;
    if (offset >= c.mini_stream.size()) {
      *code = LEDGRA_OK;  // the stream ends where the mini stream does
      return false;
    }
    size_t n = left < mss ? left : mss;
    if (c.mini_stream.size() - offset < n) n = c.mini_stream.size() - offset;
    const uint8_t *p = c.mini_stream.data() + offset;
    wb->stream.insert(wb->stream.end(), p, p + n);
    return true;
  };
  int code = walk_chain(wb, mini_fat, wb->stream_start, take_mini, &ended);
  wb->stream_data = wb->stream.data();
  wb->stream_length = wb->stream.size();
  return code == LEDGRA_ERR_BAD_SECTOR ? LEDGRA_ERR_MINI_STREAM : code;
}

int run_records(ledgra_workbook *wb) {
  const uint8_t *s = wb->stream_data;
  const size_t size = s ? wb->stream_length : 0;
  size_t pos = 0;
  while (size - pos >= 4) {
    const uint16_t type = le16(s + pos);
    const uint16_t length = le16(s + pos + 2);
    // What follows the last substream's EOF (zero padding, the unused rest of a sector) is no
    // record; inside a substream, zeros or a record running past the end are damage.
    if (wb->biff_state == 0 && (type == 0 || size - pos - 4 < length)) break;
    if (type == 0 && length == 0) return LEDGRA_ERR_RECORDS;
    if (size - pos - 4 < length) return LEDGRA_ERR_RECORDS;
    wb->record = s + pos + 4;
    wb->record_type = type;
    wb->record_length = length;
    wb->record_offset = static_cast<uint32_t>(pos);
    if (int code = ledgra_parse_record(wb)) return code;
    pos += 4u + length;
  }
  return LEDGRA_OK;
}

namespace {

struct FlatCell {
  bool is_cell;
  uint32_t row;
  uint32_t last_column;
};

// The position of a flat cell record, for the prescan.
FlatCell flat_cell_extent(int version, uint16_t type, const uint8_t *d, uint16_t length) {
  bool cell = false;
  if (version == 2)
    cell = type == 0x0002 || type == 0x0003 || type == 0x0005 || type == 0x0004;
  else
    cell = type == 0x0203 || type == 0x0205 || type == 0x027E || type == 0x0204;
  if (!cell || length < 4) return {false, 0, 0};
  return {true, le16(d), le16(d + 2)};
}

}  // namespace

// A flat BIFF2/3/4 file: one worksheet, its records read straight from the file.
int ledgra_parse_flat_biff(ledgra_workbook *wb) {
  const FileBytes &f = wb->bytes;
  if (f.size() < 4) return LEDGRA_ERR_READ;
  const uint16_t bof = le16(f.data());
  if (bof == 0x0009)
    wb->biff_version = 2;
  else if (bof == 0x0209)
    wb->biff_version = 3;
  else if (bof == 0x0409)
    wb->biff_version = 4;
  else
    return LEDGRA_ERR_BAD_BOF;
  wb->biff_state = 1;
  size_t pos = 4u + le16(f.data() + 2);
  if (pos > f.size()) return LEDGRA_ERR_READ;

  for (;;) {
    if (f.size() - pos < 4) return LEDGRA_ERR_READ;
    const uint16_t type = le16(f.data() + pos);
    const uint16_t length = le16(f.data() + pos + 2);
    const size_t data = pos + 4;
    if (type == 0x008E) return LEDGRA_ERR_BAD_BOF;
    if (type == 0x000A) break;
    if (f.size() - data < length) return LEDGRA_ERR_READ;
    const uint8_t *d = f.data() + data;

    if (wb->sheets.empty()) {
      const FlatCell c = flat_cell_extent(wb->biff_version, type, d, length);
      const bool dimensions = (wb->biff_version == 2 ? type == 0x0000 : type == 0x0200) && length >= 8;
      if (c.is_cell || dimensions) {
        std::unique_ptr<ledgra_sheet> sheet(new (std::nothrow) ledgra_sheet);
        if (!sheet) return LEDGRA_ERR_NO_MEMORY;
        sheet->name = wb->arena.copy("Worksheet", 9);
        if (!sheet->name) return LEDGRA_ERR_NO_MEMORY;
        uint64_t rows = 0, columns = 0;
        if (dimensions) {
          rows = le16(d + 2);
          columns = le16(d + 6);
        } else {
          // Prescan: the highest row and column of the cells up to EOF.
          uint32_t max_row = 0, max_col = 0;
          size_t p = pos;
          for (;;) {
            if (f.size() - p < 4) return LEDGRA_ERR_READ;
            const uint16_t t = le16(f.data() + p);
            const uint16_t l = le16(f.data() + p + 2);
            if (t == 0x000A) break;
            if (f.size() - p - 4 < l) return LEDGRA_ERR_READ;
            const FlatCell e = flat_cell_extent(wb->biff_version, t, f.data() + p + 4, l);
            if (e.is_cell) {
              if (e.row > max_row) max_row = e.row;
              if (e.last_column > max_col) max_col = e.last_column;
            }
            p += 4u + l;
          }
          rows = max_row + 1ull;
          columns = max_col + 1ull;
        }
        if (int code = allocate_grid(wb, sheet.get(), rows, columns)) return code;
        sheet->complete = true;
        try {
          wb->sheets.push_back(std::move(sheet));
        } catch (const std::bad_alloc &) {
          return LEDGRA_ERR_NO_MEMORY;
        }
        wb->current = wb->sheets.back().get();
      }
    }

    wb->record = d;
    wb->record_type = type;
    wb->record_length = length;
    wb->record_offset = static_cast<uint32_t>(pos);
    if (int code = ledgra_parse_record(wb)) return code;
    pos = data + length;
  }
  return LEDGRA_OK;
}

}  // namespace ledgra
