// The image cache shared by the GUI thread (counters, limit, reset) and two workers
// (lookups and inserts) at once; transfers on two workers ended by the abort flag.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "halvane/wms/wms.h"

namespace {

// Polls `ready` until it holds or `limit` has passed; whether it held.
template <class Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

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

// Two workers in transfers from a loopback server that sends its body slowly; the GUI
// thread's abort flag ends both at once, each with its reason.
TEST(WmsTransferThreads, AbortFlagEndsTransfersInFlight) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/slow";
  std::atomic<bool> stop{false};
  std::atomic<int> sending{0};  // transfers whose body has begun
  std::vector<std::thread> senders;
  std::thread server([&] {
    for (int n = 0; n < 2; ++n) {
      int c = accept(listener, nullptr, nullptr);
      if (c < 0) return;
      senders.emplace_back([c, &stop, &sending] {
        char buf[2048];
        (void)recv(c, buf, sizeof buf, 0);
        const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 10000000\r\n\r\n";
        (void)send(c, head, sizeof head - 1, MSG_NOSIGNAL);
        sending.fetch_add(1, std::memory_order_release);
        const std::string piece(100, 'x');
        while (!stop.load(std::memory_order_acquire) &&
               send(c, piece.data(), piece.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(piece.size()))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close(c);
      });
    }
  });
  std::atomic<bool> abort_flag{false};
  hv2_wms_request_options options;
  hv2_init_wms_request_options(&options);
  options.abort = [](void *flag) {
    return static_cast<std::atomic<bool> *>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
  };
  options.abort_context = &abort_flag;
  std::string reasons[2];
  // A tile large enough for the 10 MB the server announces: only the abort ends it.
  auto worker = [&](int i) {
    char *error = nullptr;
    unsigned char *rgba = hv2_get_wms_tile_ex(nullptr, url.c_str(), nullptr, 2048, 2048, 0, &options, &error);
    EXPECT_EQ(rgba, nullptr);
    std::free(rgba);
    reasons[i] = error ? error : "";
    std::free(error);
  };
  std::thread w1(worker, 0), w2(worker, 1);
  // Both transfers in flight before the abort.
  EXPECT_TRUE(WaitUntil([&] { return sending.load(std::memory_order_acquire) == 2; }, std::chrono::seconds(20)))
      << "the workers' transfers did not begin";
  abort_flag.store(true, std::memory_order_relaxed);
  w1.join();
  w2.join();
  stop.store(true, std::memory_order_release);
  shutdown(listener, SHUT_RDWR);  // ends an accept still waiting for a worker that never came
  server.join();
  for (auto &t : senders) t.join();
  close(listener);
  EXPECT_EQ(reasons[0], "the request was aborted");
  EXPECT_EQ(reasons[1], "the request was aborted");
}
