// PDF payloads made by several threads at once: cairo's PDF surfaces share process-wide caches,
// so each worker's documents are read back with pdfinfo and pdfimages, which must find one page
// holding one image of the worker's own size. Runs in the sanitizer build (cairo is not built
// with ThreadSanitizer, so this test stays out of the tsan suite).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "halvane/coverage/coverage.h"

namespace {

std::string run(const std::string &cmd) {
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

struct Made {
  unsigned w = 0, h = 0;
  std::vector<unsigned char> pdf;
};

TEST(MapImagePdfThreads, WorkersMakeReadablePdfsAtOnce) {
  if (run("command -v pdfinfo pdfimages").empty()) GTEST_SKIP() << "pdfinfo and pdfimages (poppler-utils) are missing";
  constexpr int kWorkers = 6, kEach = 4;
  std::vector<std::vector<Made>> made(kWorkers);
  std::vector<int> failed(kWorkers, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; t++)
    workers.emplace_back([t, &made, &failed] {
      for (int k = 0; k < kEach; k++) {
        Made m;
        m.w = 40u + static_cast<unsigned>(t) * 7u + static_cast<unsigned>(k);
        m.h = 30u + static_cast<unsigned>(k) * 5u;
        const size_t n = static_cast<size_t>(m.w) * m.h;
        const bool gray = (t + k) % 2 == 0;
        auto *px = static_cast<unsigned char *>(std::malloc(gray ? n : n * 3));
        for (size_t i = 0; i < (gray ? n : n * 3); i++) px[i] = static_cast<unsigned char>(i * 7 + t);
        unsigned char *out = nullptr;
        int size = 0;
        const int rc =
            gray ? hv2_gray_to_payload(m.w, m.h, nullptr, 0, 0, 1, 1, 0, px, HV2_OUTPUT_FORMAT_PDF, 80, &out, &size)
                 : hv2_rgb_to_payload(m.w, m.h, nullptr, 0, 0, 1, 1, 0, px, HV2_OUTPUT_FORMAT_PDF, 80, &out, &size);
        if (rc != 1 || out == nullptr) {
          failed[t]++;
          continue;
        }
        m.pdf.assign(out, out + size);
        std::free(out);
        made[t].push_back(std::move(m));
      }
    });
  for (auto &w : workers) w.join();
  for (int t = 0; t < kWorkers; t++) {
    EXPECT_EQ(failed[t], 0) << "worker " << t;
    for (const Made &m : made[t]) {
      SCOPED_TRACE(testing::Message() << "worker " << t << ": " << m.w << " x " << m.h);
      char path[] = "/tmp/map_image_pdf_XXXXXX";
      const int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, m.pdf.data(), m.pdf.size()), static_cast<ssize_t>(m.pdf.size()));
      close(fd);
      const std::string info = run(std::string("pdfinfo ") + path + " 2>&1");
      const size_t pages = info.find("Pages:");
      ASSERT_NE(pages, std::string::npos) << info;
      EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 1) << info;
      EXPECT_EQ(info.find("Error"), std::string::npos) << info;
      const std::string images = run(std::string("pdfimages -list ") + path + " 2>&1 | awk 'NR > 2 {print $4, $5}'");
      EXPECT_EQ(images, std::to_string(m.w) + " " + std::to_string(m.h) + "\n");
      unlink(path);
    }
  }
}

}  // namespace
