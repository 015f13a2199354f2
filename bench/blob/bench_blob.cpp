// BLOB encode and decode against GEOS's WKB writer and reader on the same geometries:
// 100k single points, and one line of 1M vertices. Prints each figure and the ratio.
#define GEOS_USE_ONLY_R_API
#include <geos_c.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"

namespace {

constexpr int kPoints = 100000;
constexpr int kLineVertices = 1000000;

struct Data {
  GEOSContextHandle_t geos = nullptr;
  std::vector<veskGeomColl *> points;
  veskGeomColl *line = nullptr;
  std::vector<GEOSGeometry *> geosPoints;
  GEOSGeometry *geosLine = nullptr;
  std::vector<std::vector<unsigned char>> blobPoints, wkbPoints;
  std::vector<unsigned char> blobLine, wkbLine;

  Data() {
    geos = GEOS_init_r();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> c(-180, 180);
    for (int i = 0; i < kPoints; i++) {
      double x = c(rng), y = c(rng);
      veskGeomColl *g = veskAllocGeomColl();
      veskAddPointToGeomColl(g, x, y);
      g->Srid = 4326;
      points.push_back(g);
      geosPoints.push_back(GEOSGeom_createPointFromXY_r(geos, x, y));
    }
    line = veskAllocGeomColl();
    veskLinestring *l = veskAddLinestringToGeomColl(line, kLineVertices);
    GEOSCoordSequence *seq = GEOSCoordSeq_create_r(geos, kLineVertices, 2);
    for (int i = 0; i < kLineVertices; i++) {
      double x = c(rng), y = c(rng);
      l->Coords[2 * i] = x;
      l->Coords[2 * i + 1] = y;
      GEOSCoordSeq_setXY_r(geos, seq, i, x, y);
    }
    geosLine = GEOSGeom_createLineString_r(geos, seq);
    for (veskGeomColl *g : points) blobPoints.push_back(encode(g));
    blobLine = encode(line);
    GEOSWKBWriter *w = GEOSWKBWriter_create_r(geos);
    for (GEOSGeometry *g : geosPoints) wkbPoints.push_back(wkb(w, g));
    wkbLine = wkb(w, geosLine);
    GEOSWKBWriter_destroy_r(geos, w);
  }

  static std::vector<unsigned char> encode(veskGeomColl *g) {
    unsigned char *b;
    int n;
    veskToQuorvexBlobWkb(g, &b, &n);
    std::vector<unsigned char> v(b, b + n);
    std::free(b);
    return v;
  }
  std::vector<unsigned char> wkb(GEOSWKBWriter *w, GEOSGeometry *g) {
    size_t n;
    unsigned char *b = GEOSWKBWriter_write_r(geos, w, g, &n);
    std::vector<unsigned char> v(b, b + n);
    GEOSFree_r(geos, b);
    return v;
  }
};

Data &data() {
  static Data d;
  return d;
}

void BM_PointsEncode_Blob(benchmark::State &state) {
  Data &d = data();
  for (auto _ : state) {
    for (veskGeomColl *g : d.points) {
      unsigned char *b;
      int n;
      veskToQuorvexBlobWkb(g, &b, &n);
      benchmark::DoNotOptimize(b);
      std::free(b);
    }
  }
}

void BM_PointsEncode_GeosWkb(benchmark::State &state) {
  Data &d = data();
  GEOSWKBWriter *w = GEOSWKBWriter_create_r(d.geos);
  for (auto _ : state) {
    for (GEOSGeometry *g : d.geosPoints) {
      size_t n;
      unsigned char *b = GEOSWKBWriter_write_r(d.geos, w, g, &n);
      benchmark::DoNotOptimize(b);
      GEOSFree_r(d.geos, b);
    }
  }
  GEOSWKBWriter_destroy_r(d.geos, w);
}

void BM_PointsDecode_Blob(benchmark::State &state) {
  Data &d = data();
  for (auto _ : state) {
    for (const auto &b : d.blobPoints) {
      veskGeomColl *g = veskFromQuorvexBlobWkb(b.data(), static_cast<unsigned>(b.size()));
      benchmark::DoNotOptimize(g);
      veskFreeGeomColl(g);
    }
  }
}

void BM_PointsDecode_GeosWkb(benchmark::State &state) {
  Data &d = data();
  GEOSWKBReader *r = GEOSWKBReader_create_r(d.geos);
  for (auto _ : state) {
    for (const auto &b : d.wkbPoints) {
      GEOSGeometry *g = GEOSWKBReader_read_r(d.geos, r, b.data(), b.size());
      benchmark::DoNotOptimize(g);
      GEOSGeom_destroy_r(d.geos, g);
    }
  }
  GEOSWKBReader_destroy_r(d.geos, r);
}

void BM_LineEncode_Blob(benchmark::State &state) {
  Data &d = data();
  for (auto _ : state) {
    unsigned char *b;
    int n;
    veskToQuorvexBlobWkb(d.line, &b, &n);
    benchmark::DoNotOptimize(b);
    std::free(b);
  }
}

void BM_LineEncode_GeosWkb(benchmark::State &state) {
  Data &d = data();
  GEOSWKBWriter *w = GEOSWKBWriter_create_r(d.geos);
  for (auto _ : state) {
    size_t n;
    unsigned char *b = GEOSWKBWriter_write_r(d.geos, w, d.geosLine, &n);
    benchmark::DoNotOptimize(b);
    GEOSFree_r(d.geos, b);
  }
  GEOSWKBWriter_destroy_r(d.geos, w);
}

void BM_LineDecode_Blob(benchmark::State &state) {
  Data &d = data();
  for (auto _ : state) {
    veskGeomColl *g = veskFromQuorvexBlobWkb(d.blobLine.data(), static_cast<unsigned>(d.blobLine.size()));
    benchmark::DoNotOptimize(g);
    veskFreeGeomColl(g);
  }
}

void BM_LineDecode_GeosWkb(benchmark::State &state) {
  Data &d = data();
  GEOSWKBReader *r = GEOSWKBReader_create_r(d.geos);
  for (auto _ : state) {
    GEOSGeometry *g = GEOSWKBReader_read_r(d.geos, r, d.wkbLine.data(), d.wkbLine.size());
    benchmark::DoNotOptimize(g);
    GEOSGeom_destroy_r(d.geos, g);
  }
  GEOSWKBReader_destroy_r(d.geos, r);
}

BENCHMARK(BM_PointsEncode_Blob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointsEncode_GeosWkb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointsDecode_Blob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointsDecode_GeosWkb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineEncode_Blob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineEncode_GeosWkb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDecode_Blob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDecode_GeosWkb)->Unit(benchmark::kMillisecond);

// Collects the real time of each run so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    std::printf("\n%-16s %14s %14s %10s\n", "case", "ours (ms)", "GEOS WKB (ms)", "ours/GEOS");
    for (const char *c : {"PointsEncode", "PointsDecode", "LineEncode", "LineDecode"}) {
      auto ours = times_.find(std::string("BM_") + c + "_Blob");
      auto peer = times_.find(std::string("BM_") + c + "_GeosWkb");
      if (ours == times_.end() || peer == times_.end()) continue;
      std::printf("%-16s %14.3f %14.3f %10.2f\n", c, ours->second, peer->second, ours->second / peer->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
