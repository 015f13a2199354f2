// Parse time of our WKT and GeoJSON parsers against GEOS's WKT and GeoJSON readers on the same
// texts, both sides in turn: 100k small texts (each result freed at once, and all results kept
// until the end, with the peak memory of that run), and lines of growing length to show parse
// time growing linearly.
#include <geos_c.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "quorvex/parsers/parsers.h"

namespace {

std::string coord(int i) { return std::to_string(i % 1000) + "." + std::to_string(i % 97); }

std::vector<std::string> small_wkt(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    if (i % 2)
      out.push_back("POINT(" + coord(i) + " " + coord(i * 3) + ")");
    else
      out.push_back("POLYGON((0 0," + coord(i) + " 0," + coord(i) + " " + coord(i) + ",0 0))");
  }
  return out;
}

std::vector<std::string> small_json(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    if (i % 2)
      out.push_back("{\"type\":\"Point\",\"coordinates\":[" + coord(i) + "," + coord(i * 3) + "]}");
    else
      out.push_back("{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[" + coord(i) + ",0],[" + coord(i) + "," + coord(i) +
                    "],[0,0]]]}");
  }
  return out;
}

std::string long_wkt(int n) {
  std::string t = "LINESTRING(";
  for (int i = 0; i < n; i++) {
    if (i) t += ',';
    t += coord(i) + " " + coord(i * 7);
  }
  return t + ")";
}

std::string long_json(int n) {
  std::string t = "{\"type\":\"LineString\",\"coordinates\":[";
  for (int i = 0; i < n; i++) t += std::string(i ? ",[" : "[") + coord(i) + "," + coord(i * 7) + "]";
  return t + "]}";
}

struct Geos {
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSWKTReader *wkt = GEOSWKTReader_create_r(h);
  GEOSGeoJSONReader *json = GEOSGeoJSONReader_create_r(h);
  ~Geos() {
    GEOSWKTReader_destroy_r(h, wkt);
    GEOSGeoJSONReader_destroy_r(h, json);
    GEOS_finish_r(h);
  }
};

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"), or -1.
long status_kb(const char *field) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) {
      value = std::strtol(line + n, nullptr, 10);
      break;
    }
  std::fclose(f);
  return value;
}

// Peak resident memory that work() adds, in MiB, measured in a child process (so that each
// side starts from the same heap): the child resets its high-water mark, runs the work and
// reports the mark's rise. -1 when it cannot be measured.
template <typename F>
double peak_mib(F &&work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    FILE *clear = std::fopen("/proc/self/clear_refs", "w");
    long rise = -1;
    if (clear && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0) {
      clear = nullptr;
      const long before = status_kb("VmRSS:");
      work();
      rise = status_kb("VmHWM:") - before;
    }
    if (clear) std::fclose(clear);
    const ssize_t written = write(fds[1], &rise, sizeof rise);
    _exit(written == sizeof rise ? 0 : 1);
  }
  close(fds[1]);
  long rise = -1;
  if (pid < 0 || read(fds[0], &rise, sizeof rise) != sizeof rise) rise = -1;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return rise < 0 ? -1 : rise / 1024.0;
}

}  // namespace

int main() {
  Geos geos;
  auto wkts = small_wkt(100000);
  auto jsons = small_json(100000);
  benchcmp::report("100k small WKT texts, each result freed at once", "GEOS WKT reader",
                   benchcmp::interleaveWork(
                       [&] {
                         for (auto &t : wkts) veskFreeGeomColl(veskParseWkt(t.c_str(), -1));
                       },
                       [&] {
                         for (auto &t : wkts) GEOSGeom_destroy_r(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, t.c_str()));
                       }));
  // Every result kept until all texts are parsed, then freed: the memory each result holds
  // and the allocator's behaviour with many live objects both count.
  std::vector<veskGeomColl *> kept(wkts.size());
  std::vector<GEOSGeometry *> geosKept(wkts.size());
  auto oursKept = [&] {
    for (size_t i = 0; i < wkts.size(); i++) kept[i] = veskParseWkt(wkts[i].c_str(), -1);
    for (veskGeomColl *g : kept) veskFreeGeomColl(g);
  };
  auto geosKeptRun = [&] {
    for (size_t i = 0; i < wkts.size(); i++) geosKept[i] = GEOSWKTReader_read_r(geos.h, geos.wkt, wkts[i].c_str());
    for (GEOSGeometry *g : geosKept) GEOSGeom_destroy_r(geos.h, g);
  };
  benchcmp::report("100k small WKT texts, all results kept", "GEOS WKT reader",
                   benchcmp::interleaveWork(oursKept, geosKeptRun));
  // Peak memory of a million kept results (ten times the texts above).
  auto keepMillion = [&](bool ours) {
    std::vector<void *> all;
    all.reserve(wkts.size() * 10);
    for (int round = 0; round < 10; round++)
      for (auto &t : wkts)
        all.push_back(ours ? static_cast<void *>(veskParseWkt(t.c_str(), -1))
                           : static_cast<void *>(GEOSWKTReader_read_r(geos.h, geos.wkt, t.c_str())));
  };
  benchcmp::reportQuantity("peak memory of 1M small WKT results kept", "GEOS WKT reader",
                           peak_mib([&] { keepMillion(true); }), peak_mib([&] { keepMillion(false); }), "MiB");
  benchcmp::report("100k small GeoJSON texts", "GEOS GeoJSON reader",
                   benchcmp::interleaveWork(
                       [&] {
                         for (auto &t : jsons) veskFreeGeomColl(veskParseGeoJSON(t.c_str()));
                       },
                       [&] {
                         for (auto &t : jsons)
                           GEOSGeom_destroy_r(geos.h, GEOSGeoJSONReader_readGeometry_r(geos.h, geos.json, t.c_str()));
                       }));
  // Lines of growing length: time per vertex should stay flat.
  for (int n : {25000, 100000, 400000}) {
    std::string w = long_wkt(n), j = long_json(n);
    const benchcmp::Pair pw =
        benchcmp::interleaveWork([&] { veskFreeGeomColl(veskParseWkt(w.c_str(), -1)); },
                                 [&] { GEOSGeom_destroy_r(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, w.c_str())); });
    benchcmp::report("one " + std::to_string(n) + "-vertex WKT line", "GEOS WKT reader", pw);
    std::printf("  ours %.1f ns per vertex\n", pw.ours.median * 1e9 / n);
    const benchcmp::Pair pj = benchcmp::interleaveWork(
        [&] { veskFreeGeomColl(veskParseGeoJSON(j.c_str())); },
        [&] { GEOSGeom_destroy_r(geos.h, GEOSGeoJSONReader_readGeometry_r(geos.h, geos.json, j.c_str())); });
    benchcmp::report("one " + std::to_string(n) + "-vertex GeoJSON line", "GEOS GeoJSON reader", pj);
    std::printf("  ours %.1f ns per vertex\n", pj.ours.median * 1e9 / n);
  }
  return 0;
}
