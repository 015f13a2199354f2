// Eight threads repairing and splitting geometries at once: every call into the library
// behind the liblwgeom bridge is serialised on its lock, and each thread gets the answers a
// lone thread gets (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quorvex/quorvex.h"

namespace {

std::string text(veskGeomColl *g) {
  if (g == nullptr) return "<null>";
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutWkt(&buf, g);
  std::string s = buf.Text != nullptr ? buf.Text : "";
  veskOutBufferReset(&buf);
  veskFreeGeomColl(g);
  return s;
}

std::string work(int seed) {
  std::string out;
  const double d = 1 + seed % 3;
  std::string bowtie = "POLYGON((0 0, " + std::to_string(10 * d) + " " + std::to_string(10 * d) + ", " +
                       std::to_string(10 * d) + " 0, 0 " + std::to_string(10 * d) + ", 0 0))";
  veskGeomColl *poly = veskParseWkt(bowtie.c_str(), -1);
  veskGeomColl *line = veskParseWkt("LINESTRING(0 0, 10 0, 10 10)", -1);
  veskGeomColl *blade = veskParseWkt("LINESTRING(5 -1, 5 20)", -1);
  veskGeomColl *point = veskParseWkt("POINT(10 4)", -1);
  for (int i = 0; i < 40; i++) {
    out += text(veskMakeValid(poly));
    out += text(veskSplit(poly, blade));
    out += text(veskSplitLeft(line, point));
    out += text(veskSplitRight(line, blade));
    out += text(veskMakeValidDiscarded(poly));
  }
  veskFreeGeomColl(poly);
  veskFreeGeomColl(line);
  veskFreeGeomColl(blade);
  veskFreeGeomColl(point);
  return out;
}

}  // namespace

TEST(LwgeomThreads, EightThreadsRepairAndSplitAtOnce) {
  veskInitLwGeomHandlers();
  std::vector<std::string> alone(8), together(8);
  for (int t = 0; t < 8; t++) alone[t] = work(t);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) threads.emplace_back([&, t] { together[t] = work(t); });
  for (auto &th : threads) th.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(together[t], alone[t]) << "thread " << t;
}
