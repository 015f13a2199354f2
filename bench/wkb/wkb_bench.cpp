// WKB reading and writing of a 100,000-point MULTIPOINT and a 1,000,000-vertex LINESTRING,
// ours against GEOS's WKB reader and writer on the same bytes.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/bench_clock.h"
#include "quorvex/encodings/exchange.h"

namespace {

GEOSContextHandle_t geos() {
  static GEOSContextHandle_t handle = GEOS_init_r();
  return handle;
}

veskGeomColl *points(int n) {
  veskGeomColl *g = veskAllocGeomColl();
  for (int i = 0; i < n; i++) veskAddPointToGeomColl(g, i * 0.001, 45.0 + i * 1e-6);
  return g;
}

veskGeomColl *line(int n) {
  veskGeomColl *g = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(g, n);
  for (int i = 0; i < n; i++) {
    l->Coords[2 * i] = i * 0.001;
    l->Coords[2 * i + 1] = (i % 1000) * 0.01;
  }
  return g;
}

struct Input {
  veskGeomColl *geom;
  std::vector<unsigned char> wkb;
  GEOSGeometry *geosGeom;
};

Input prepare(veskGeomColl *g) {
  Input in{g, {}, nullptr};
  unsigned char *p = nullptr;
  int n = 0;
  veskToWkb(g, &p, &n);
  in.wkb.assign(p, p + n);
  std::free(p);
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos());
  in.geosGeom = GEOSWKBReader_read_r(geos(), r, in.wkb.data(), in.wkb.size());
  GEOSWKBReader_destroy_r(geos(), r);
  if (!in.geosGeom) std::abort();
  return in;
}

const Input &pointsInput() {
  static Input in = prepare(points(100000));
  return in;
}
const Input &lineInput() {
  static Input in = prepare(line(1000000));
  return in;
}

double time(const std::function<void()> &work) { return benchclock::seconds(work); }

double ourRead(const Input &in) {
  return time([&] {
    veskGeomColl *g = veskFromWkb(in.wkb.data(), static_cast<unsigned>(in.wkb.size()));
    if (!g) std::abort();
    veskFreeGeomColl(g);
  });
}

double geosRead(const Input &in) {
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos());
  const double t = time([&] {
    GEOSGeometry *g = GEOSWKBReader_read_r(geos(), r, in.wkb.data(), in.wkb.size());
    if (!g) std::abort();
    GEOSGeom_destroy_r(geos(), g);
  });
  GEOSWKBReader_destroy_r(geos(), r);
  return t;
}

double ourWrite(const Input &in) {
  return time([&] {
    unsigned char *p = nullptr;
    int n = 0;
    veskToWkb(in.geom, &p, &n);
    if (!p) std::abort();
    std::free(p);
  });
}

double geosWrite(const Input &in) {
  GEOSWKBWriter *w = GEOSWKBWriter_create_r(geos());
  const double t = time([&] {
    size_t n = 0;
    unsigned char *p = GEOSWKBWriter_write_r(geos(), w, in.geosGeom, &n);
    if (!p) std::abort();
    GEOSFree_r(geos(), p);
  });
  GEOSWKBWriter_destroy_r(geos(), w);
  return t;
}

using Measure = double (*)(const Input &);

void run(benchmark::State &state, Measure measure, const Input &(*input)()) {
  const Input &in = input();
  for (auto _ : state) state.SetIterationTime(measure(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.wkb.size()));
}

BENCHMARK_CAPTURE(run, read_points_ours, ourRead, pointsInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, read_points_geos, geosRead, pointsInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, write_points_ours, ourWrite, pointsInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, write_points_geos, geosWrite, pointsInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, read_line_ours, ourRead, lineInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, read_line_geos, geosRead, lineInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, write_line_ours, ourWrite, lineInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, write_line_geos, geosWrite, lineInput)->UseManualTime()->Unit(benchmark::kMillisecond);

double best(Measure m, const Input &in) {
  double b = 1e9;
  for (int i = 0; i < 5; i++) {
    const double t = m(in);
    b = t < b ? t : b;
  }
  return b;
}

void summary(const char *what, Measure ours, Measure peer, const Input &in) {
  const double a = best(ours, in), b = best(peer, in);
  std::printf("%-28s ours %8.2f ms, GEOS %8.2f ms, ratio %.2f\n", what, a * 1e3, b * 1e3, a / b);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The figures of the same run side by side, best of five each.
  summary("read 100k-point MULTIPOINT", ourRead, geosRead, pointsInput());
  summary("write 100k-point MULTIPOINT", ourWrite, geosWrite, pointsInput());
  summary("read 1M-vertex LINESTRING", ourRead, geosRead, lineInput());
  summary("write 1M-vertex LINESTRING", ourWrite, geosWrite, lineInput());
  benchmark::Shutdown();
  return 0;
}
