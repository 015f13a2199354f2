// What the codecs share: the encoders' growable output buffer, the raster forms the 8-bit
// encoders take, and sections read from whole files.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster_internal.h"

namespace {

// `bytes` must equal the sum of the sizes in `blocks`, so both change together and only with
// `mutex` held. A block listed here belongs to the pool until it is handed out again or freed.
struct RgbaPool {
  std::mutex mutex;
  std::vector<std::pair<void *, size_t>> blocks;  // malloc'ed, with their usable size
  size_t bytes = 0;
};

RgbaPool &rgba_pool() {
  static RgbaPool *pool = new RgbaPool;  // lives as long as the process: blocks may come back late
  return *pool;
}

// Blocks smaller than this are cheap to get from malloc anyway.
constexpr size_t kMinPooledBlock = 64 * 1024;

}  // namespace

// Best fit over the pool, else malloc. A reused block may be larger than asked and still holds its
// old contents.
extern "C" void *hv2_codec_rgba_alloc(size_t bytes) {
  if (bytes >= kMinPooledBlock) {
    RgbaPool &pool = rgba_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // The smallest block that fits without wasting more than a quarter of it.
    size_t best = pool.blocks.size();
    for (size_t i = 0; i < pool.blocks.size(); i++) {
      const size_t size = pool.blocks[i].second;
      // A request of 3,000,000 bytes accepts a block of 4,000,000 (waste 1,000,000, exactly a
      // quarter) but not one of 4,000,004. Testing `best` against the block count first keeps the
      // index in range while nothing has been found.
      if (size >= bytes && size - bytes <= size / 4 && (best == pool.blocks.size() || size < pool.blocks[best].second))
        best = i;
    }
    if (best != pool.blocks.size()) {
      void *block = pool.blocks[best].first;
      pool.bytes -= pool.blocks[best].second;
      // Order carries no meaning, so the last entry fills the gap instead of shifting the rest.
      pool.blocks[best] = pool.blocks.back();
      pool.blocks.pop_back();
      return block;
    }
  }
  // malloc(0) may return null, which callers would take for a failure.
  return std::malloc(bytes ? bytes : 1);
}

extern "C" void hv2_codec_rgba_pool_trim(size_t keep) {
  // Blocks are collected under the lock and freed after it, so other threads don't wait on free.
  std::vector<void *> freed;
  {
    RgbaPool &pool = rgba_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    while (pool.bytes > keep && !pool.blocks.empty()) {
      freed.push_back(pool.blocks.back().first);
      pool.bytes -= pool.blocks.back().second;
      pool.blocks.pop_back();
    }
  }
  for (void *block : freed) std::free(block);
}

extern "C" size_t hv2_codec_rgba_pool_bytes(void) {
  RgbaPool &pool = rgba_pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.bytes;
}

extern "C" void hv2_codec_rgba_recycle(void *block) {
  if (block == nullptr) return;
  // The usable size can exceed the size requested; storing it lets later removals subtract exactly
  // what was added here.
  const size_t size = malloc_usable_size(block);
  if (size >= kMinPooledBlock) {
    RgbaPool &pool = rgba_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.bytes + size <= HV2_CODEC_RGBA_POOL_BYTES) {
      // Growing the vector can throw. The count is raised only afterwards, so a failed insertion
      // leaves it right and the block is freed below.
      try {
        pool.blocks.emplace_back(block, size);
        pool.bytes += size;
        return;
      } catch (...) {
      }
    }
  }
  std::free(block);
}

// Failure is sticky: after one, every append returns -1, while `data` stays allocated for its
// owner to free. `bytes` must not point into `out->data`, which realloc may move.
extern "C" int hv2_codec_output_append(hv2_codec_output *out, const void *bytes, size_t count) {
  if (out->failed) return -1;
  // Subtracting from the limit avoids the overflow that `size + count` could have.
  if (count > static_cast<size_t>(0x7FFFFFFF) - out->size) {
    out->failed = 1;  // results are handed out with signed 32-bit sizes
    return -1;
  }
  if (out->size + count > out->capacity) {
    // Appending 10,000 bytes to an empty buffer goes 4096, 8192, 16384. Starting from zero,
    // doubling would never end.
    size_t capacity = out->capacity ? out->capacity : 4096;
    while (capacity < out->size + count) capacity *= 2;
    // Kept apart from `out->data`, because a failed realloc leaves the old block valid.
    auto *grown = static_cast<unsigned char *>(std::realloc(out->data, capacity));
    if (grown == nullptr) {
      out->failed = 1;
      return -1;
    }
    out->data = grown;
    out->capacity = capacity;
  }
  if (count > 0) std::memcpy(out->data + out->size, bytes, count);
  out->size += count;
  return 0;
}

extern "C" int hv2_codec_encodable(const hv2_raster *raster, int with_rgb) {
  const unsigned char st = raster->sample_type;
  switch (raster->pixel_type) {
    case HV2_PIXEL_MONOCHROME: return st == HV2_SAMPLE_1_BIT;
    case HV2_PIXEL_PALETTE:
      return st == HV2_SAMPLE_1_BIT || st == HV2_SAMPLE_2_BIT || st == HV2_SAMPLE_4_BIT || st == HV2_SAMPLE_UINT8;
    case HV2_PIXEL_GRAYSCALE: return st == HV2_SAMPLE_2_BIT || st == HV2_SAMPLE_4_BIT || st == HV2_SAMPLE_UINT8;
    case HV2_PIXEL_RGB: return with_rgb && st == HV2_SAMPLE_UINT8 && raster->num_bands == 3;
    default: return 0;
  }
}

extern "C" hv2_section *hv2_codec_load_section(const char *path, hv2_raster *(*decode)(const unsigned char *, int),
                                               unsigned char compression) {
  unsigned char *data = nullptr;
  int size = 0;
  if (hv2_load_file(path, &data, &size) != 0) return nullptr;
  hv2_raster *raster = decode(data, size);
  // The file bytes go before the raster is used, so `decode` must not return one that points into
  // them.
  std::free(data);
  if (raster == nullptr) return nullptr;
  hv2_section *section = hv2_create_section(path, compression, 0, 0, raster);
  if (section == nullptr) hv2_destroy_raster(raster);
  return section;
}
