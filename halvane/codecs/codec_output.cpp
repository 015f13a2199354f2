// What the codecs share: the encoders' growable output buffer, the raster forms the 8-bit
// encoders take, and sections read from whole files.
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codec_private.h"

namespace {
thread_local std::string *message_sink = nullptr;
constexpr size_t kMaxMessageBytes = 4096;
}  // namespace

hv2_codec_message_scope::hv2_codec_message_scope(std::string *text) : previous_(message_sink) { message_sink = text; }
hv2_codec_message_scope::~hv2_codec_message_scope() { message_sink = previous_; }

extern "C" void hv2_codec_message(const char *text) {
  std::string *sink = message_sink;
  if (sink == nullptr || text == nullptr || sink->size() >= kMaxMessageBytes) return;
  try {
    if (!sink->empty()) sink->append("; ");
    for (const char *p = text; *p && sink->size() < kMaxMessageBytes; p++)
      if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f) sink->push_back(*p);
  } catch (...) {
  }
}

extern "C" int hv2_codec_output_append(hv2_codec_output *out, const void *bytes, size_t count) {
  if (out->failed) return -1;
  if (count > static_cast<size_t>(0x7FFFFFFF) - out->size) {
    out->failed = 1;  // results are handed out with signed 32-bit sizes
    return -1;
  }
  if (out->size + count > out->capacity) {
    size_t capacity = out->capacity ? out->capacity : 4096;
    while (capacity < out->size + count) capacity *= 2;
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
  std::free(data);
  if (raster == nullptr) return nullptr;
  hv2_section *section = hv2_create_section(path, compression, 0, 0, raster);
  if (section == nullptr) hv2_destroy_raster(raster);
  return section;
}
