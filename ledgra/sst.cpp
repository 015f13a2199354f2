// The shared string table of a BIFF8 workbook: an SST record and the CONTINUE records
// after it, strings possibly split across records.
#include "ledgra/workbook.hpp"

#include <new>

namespace ledgra {

// Measures what lies between a string's 16-bit character count and its characters. `length` starts
// at the flag byte; `extra` counts the bytes that follow the characters. Flags 0x0D with 2 runs
// and a 16-byte block give length 1 + 2 + 4 = 7, wide text and extra 4 * 2 + 16 = 24.
void ledgra_string_header(const uint8_t *flags, size_t available, size_t *length, bool *wide, uint32_t *extra,
                          bool *fits) {
  *length = 1;
  *wide = false;
  *extra = 0;
  *fits = available >= 1;
  if (!*fits) return;
  const uint8_t f = flags[0];
  *wide = (f & 0x01) != 0;
  // Summed in 64 bits because the two sizes together can pass 32 bits; the result is then capped
  // instead of wrapping to a small skip.
  uint64_t more = 0;
  if (f & 0x08) {
    if (available < *length + 2) {
      *fits = false;
      return;
    }
    more += 4ull * le16(flags + *length);
    *length += 2;
  }
  if (f & 0x04) {
    if (available < *length + 4) {
      *fits = false;
      return;
    }
    more += le32(flags + *length);
    *length += 4;
  }
  *extra = more > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(more);
}

namespace {

// The slot's position is the string's index, so strings must be finished in file order. A
// converter that is not open is reported as a conversion error too.
int finish_string(ledgra_workbook *wb, const uint8_t *units, size_t count) {
  const char *text = nullptr;
  if (int code = ledgra_to_utf8(wb, wb->utf16_converter, units, count * 2, &text))
    return code == LEDGRA_ERR_NO_MEMORY ? code : LEDGRA_ERR_CONVERSION;
  try {
    wb->sst.slots.push_back(text);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  return LEDGRA_OK;
}

// Appends `count` characters to the pending buffer, widening 8-bit ones.
void append_units(SharedStrings &t, const uint8_t *p, size_t count, bool wide) {
  // `pending_done` counts characters while the buffer holds two bytes for each. Nothing is
  // bounds-checked here: callers must keep `count` within what is still pending.
  uint8_t *dst = t.pending_units.data() + 2u * t.pending_done;
  if (wide) {
    for (size_t i = 0; i < 2 * count; ++i) dst[i] = p[i];
  } else {
    for (size_t i = 0; i < count; ++i) {
      dst[2 * i] = p[i];
      dst[2 * i + 1] = 0;
    }
  }
  t.pending_done += static_cast<uint32_t>(count);
}

// Skips up to `extra` bytes; what the record does not hold is skipped in the next one.
void skip_extra(SharedStrings &t, size_t *pos, size_t n, uint32_t extra) {
  // Needs `*pos` at most `n`, or the subtraction wraps. With 24 bytes to skip and 10 left, the
  // position moves to the end and 14 are kept for the next record.
  const size_t have = n - *pos;
  if (extra <= have) {
    *pos += extra;
  } else {
    *pos = n;
    t.skip_extra = extra - static_cast<uint32_t>(have);
  }
}

}  // namespace

int ledgra_parse_sst(ledgra_workbook *wb) {
  SharedStrings &t = wb->sst;
  const uint8_t *d = wb->record;
  const size_t n = wb->record_length;
  size_t pos = 0;

  if (wb->record_type == 0x00FC) {
    if (t.present) return LEDGRA_OK;  // a second table is not read
    t.present = true;
    if (n < 8) return LEDGRA_OK;
    t.declared = le32(d + 4);
    pos = 8;
  } else {
    if (t.skip_extra) {
      const uint32_t extra = t.skip_extra;
      // Cleared first, because the call below sets it again when the skip outlasts this record as
      // well.
      t.skip_extra = 0;
      skip_extra(t, &pos, n, extra);
      if (pos >= n) return LEDGRA_OK;
    }
    if (t.pending) {
      if (pos >= n) return LEDGRA_OK;
      // A continued string starts its new record with a fresh flag byte, so its pieces may differ
      // in width.
      const bool wide = (d[pos] & 0x01) != 0;
      ++pos;
      const size_t width = wide ? 2 : 1;
      size_t take = (n - pos) / width;
      const size_t left = t.pending_chars - t.pending_done;
      if (take > left) take = left;
      append_units(t, d + pos, take, wide);
      pos += take * width;
      if (t.pending_done < t.pending_chars) return LEDGRA_OK;
      t.pending = false;
      if (int code = finish_string(wb, t.pending_units.data(), t.pending_chars)) return code;
      skip_extra(t, &pos, n, t.pending_extra);
    }
  }

  // Three bytes are the smallest string: a two-byte count and the flag byte.
  while (t.slots.size() < t.declared && n - pos >= 3) {
    const uint16_t count = le16(d + pos);
    size_t header = 0;
    bool wide = false, fits = false;
    uint32_t extra = 0;
    ledgra_string_header(d + pos + 2, n - pos - 2, &header, &wide, &extra, &fits);
    if (!fits) break;  // a header cut by the record's end: the rest is not read
    pos += 2 + header;
    const size_t width = wide ? 2 : 1;
    const size_t bytes = static_cast<size_t>(count) * width;
    if (n - pos >= bytes) {
      const char *text = nullptr;
      int code = ledgra_chars_to_utf8(wb, count, wide, d + pos, &text);
      if (code) return code == LEDGRA_ERR_NO_MEMORY ? code : LEDGRA_ERR_CONVERSION;
      try {
        t.slots.push_back(text);
      } catch (const std::bad_alloc &) {
        return LEDGRA_ERR_NO_MEMORY;
      }
      pos += bytes;
      skip_extra(t, &pos, n, extra);
      continue;
    }
    // The characters continue in the next record.
    try {
      // Sized for two bytes per character even when this piece is 8-bit, since a later piece may
      // be wide. For 10 narrow characters with 6 here, the buffer takes 20 bytes and 4 characters
      // stay pending.
      t.pending_units.resize(2u * count);
    } catch (const std::bad_alloc &) {
      return LEDGRA_ERR_NO_MEMORY;
    }
    t.pending = true;
    t.pending_chars = count;
    t.pending_done = 0;
    t.pending_extra = extra;
    append_units(t, d + pos, (n - pos) / width, wide);
    break;
  }
  return LEDGRA_OK;
}

}  // namespace ledgra
