// The image cache shared by the GUI thread (counters, limit, reset) and two workers
// (lookups and inserts) at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "halvane/wms/wms.h"

TEST(WmsCacheThreads, GuiAndTwoWorkers) {
  hv2_wms_cache *c = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(c, 4 * 1048576);
  std::atomic<bool> stop{false};
  auto worker = [&](int id) {
    std::vector<unsigned char> img(65536, static_cast<unsigned char>(id));
    for (int i = 0; i < 400; i++) {
      std::string url = "http://h/tile?" + std::to_string(i % 97);
      unsigned char *bytes = nullptr;
      int size = 0, format = 0;
      if (hv2_find_wms_cached_image(c, url.c_str(), &bytes, &size, &format)) {
        EXPECT_EQ(size, 65536);
        std::free(bytes);
      } else {
        hv2_add_wms_cached_image(c, url.c_str(), img.data(), static_cast<int>(img.size()), "image/png");
      }
      std::string doc = "<d/>";
      if (i % 50 == 0)
        hv2_add_wms_cached_response(c, url.c_str(), reinterpret_cast<const unsigned char *>(doc.data()), 4);
    }
  };
  std::thread gui([&] {
    while (!stop.load(std::memory_order_acquire)) {
      EXPECT_LE(hv2_get_wms_cache_current_size(c), 4 * 1048576 + 65536);
      (void)hv2_get_wms_cache_hits(c);
      (void)hv2_get_wms_cache_total_download(c);
      std::free(hv2_find_wms_cached_response(c, "http://h/tile?0"));
      hv2_set_wms_cache_max_size(c, 4 * 1048576);
    }
    hv2_reset_wms_cache(c);
  });
  std::thread w1(worker, 1), w2(worker, 2);
  w1.join();
  w2.join();
  stop.store(true, std::memory_order_release);
  gui.join();
  EXPECT_EQ(hv2_get_wms_cache_items(c), 0);
  hv2_destroy_wms_cache(c);
}
