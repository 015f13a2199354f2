// Pre-filling of fresh pixel buffers with a pixel value, for tile cutters whose tiles reach
// past the image: what lies outside is painted with the given value (or zeros).
#include <cstring>

#include "halvane/raster/raster_internal.h"

namespace {

template <typename T>
void fill_single(unsigned char *buffer, size_t count, const hv2_pixel *pixel, unsigned char sample_type) {
  T value{};
  if (pixel != nullptr && pixel->sample_type == sample_type && pixel->num_bands == 1)
    std::memcpy(&value, &pixel->samples[0], sizeof(T));
  for (size_t i = 0; i < count; i++) std::memcpy(buffer + i * sizeof(T), &value, sizeof(T));
}

}  // namespace

extern "C" void hv2_fill_no_data_buffer(unsigned char *buffer, unsigned int width, unsigned int height,
                                        unsigned char sample_type, unsigned char num_bands, const hv2_pixel *no_data) {
  if (buffer == nullptr) return;
  const size_t count = static_cast<size_t>(width) * height;
  switch (sample_type) {
    case HV2_SAMPLE_INT8: fill_single<signed char>(buffer, count, no_data, sample_type); break;
    case HV2_SAMPLE_INT16: fill_single<short>(buffer, count, no_data, sample_type); break;
    case HV2_SAMPLE_INT32: fill_single<int>(buffer, count, no_data, sample_type); break;
    case HV2_SAMPLE_UINT32: fill_single<unsigned int>(buffer, count, no_data, sample_type); break;
    case HV2_SAMPLE_FLOAT: fill_single<float>(buffer, count, no_data, sample_type); break;
    case HV2_SAMPLE_DOUBLE: fill_single<double>(buffer, count, no_data, sample_type); break;
    case HV2_SAMPLE_UINT16: {
      const bool use = no_data != nullptr && no_data->sample_type == HV2_SAMPLE_UINT16;
      for (size_t i = 0; i < count; i++)
        for (unsigned b = 0; b < num_bands; b++) {
          unsigned short v = 0;
          // A band beyond the pixel's own repeats its last sample.
          if (use && no_data->num_bands > 0)
            std::memcpy(&v, &no_data->samples[b < no_data->num_bands ? b : no_data->num_bands - 1], sizeof v);
          std::memcpy(buffer + (i * num_bands + b) * 2, &v, sizeof v);
        }
      break;
    }
    case HV2_SAMPLE_1_BIT:
    case HV2_SAMPLE_2_BIT:
    case HV2_SAMPLE_4_BIT:
    case HV2_SAMPLE_UINT8: {
      const bool use = no_data != nullptr && no_data->sample_type == HV2_SAMPLE_UINT8;
      for (size_t i = 0; i < count; i++)
        for (unsigned b = 0; b < num_bands; b++) {
          unsigned char v = 0;
          if (use && no_data->num_bands > 0)
            std::memcpy(&v, &no_data->samples[b < no_data->num_bands ? b : no_data->num_bands - 1], 1);
          buffer[i * num_bands + b] = v;
        }
      break;
    }
    default: break;  // not a sample type: leave the buffer alone
  }
}
