// Command-line driver of the WMS client for the Python checks: dumps a parsed catalogue or
// feature list as JSON, and runs GetMap / tile / GetFeatureInfo requests.
//   wms_tool caps FILE | tiles FILE | load URL [URL again...] | features FILE
//   wms_tool map OUT URL VERSION LAYERS CRS SWAP MINX MINY MAXX MAXY W H STYLES FORMAT [cache-twice]
//   wms_tool tile OUT URL W H
//   wms_tool info URL VERSION FORMAT LAYERS CRS MINX MINY MAXX MAXY W H X Y
//   wms_tool get URL                  (one GET; prints the body length)
//   wms_tool many W H URL...          (the fetcher: one item of W x H per URL; a line per item,
//                                      the bytes received and the peak resident size)
// Every request uses the limits and trust the environment sets (WMS_TOOL_CA,
// WMS_TOOL_LOW_SPEED_TIME, WMS_TOOL_CONNECT_TIMEOUT, WMS_TOOL_DEADLINE_MS,
// WMS_TOOL_ABORT_AFTER_MS, WMS_TOOL_PROXY; WMS_TOOL_AS_LIMIT_MB limits the address space);
// a failure prints "error: " and the client's reason on standard error, and the seconds
// the request took as "seconds: N". WMS_TOOL_ABORT_AFTER_CALLS=K makes the abort check answer
// 1 from its K-th call on (0: never); `load` then counts the calls of each URL's load on their
// own (the count starts again with each URL, and K applies to the last URL only, so that a
// document loaded once before comes from the cache) and prints how many there were as
// "abort_calls: N" on standard error.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "halvane/wms/wms.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"

namespace {

std::string esc(const char *s) {
  if (!s) return "null";
  std::string out = "\"";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", *p);
      out += buf;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

std::string num(double v) {
  if (v == DBL_MAX) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (s == "nan" || s == "-nan" || s == "inf" || s == "-inf") return "\"" + s + "\"";
  return s;
}

double to_d(const char *s) {
  double v = 0;
  std::from_chars(s, s + std::strlen(s), v);
  return v;
}

void dump_layer(std::ostream &o, hv2_wms_layer *l) {
  o << "{\"name\":" << esc(hv2_get_wms_layer_name(l)) << ",\"title\":" << esc(hv2_get_wms_layer_title(l))
    << ",\"abstract\":" << esc(hv2_get_wms_layer_abstract(l)) << ",\"crs\":[";
  for (int i = 0; i < hv2_get_wms_layer_crs_count(l); i++) o << (i ? "," : "") << esc(hv2_get_wms_layer_crs(l, i));
  o << "],\"styles\":[";
  for (int i = 0; i < hv2_get_wms_layer_style_count(l); i++)
    o << (i ? "," : "") << "[" << esc(hv2_get_wms_layer_style_name(l, i)) << ","
      << esc(hv2_get_wms_layer_style_title(l, i)) << "]";
  double a, b, c, d;
  hv2_get_wms_layer_geo_bbox(l, &a, &b, &c, &d);
  o << "],\"geo\":[" << num(a) << "," << num(c) << "," << num(b) << "," << num(d) << "]";
  o << ",\"bboxes\":{";
  bool first = true;
  for (int i = 0; i < hv2_get_wms_layer_crs_count(l); i++) {
    const char *crs = hv2_get_wms_layer_crs(l, i);
    if (hv2_get_wms_layer_bbox(l, crs, &a, &b, &c, &d)) {
      o << (first ? "" : ",") << esc(crs) << ":[" << num(a) << "," << num(c) << "," << num(b) << "," << num(d) << "]";
      first = false;
    }
  }
  o << "},\"queryable\":" << hv2_is_wms_layer_queryable(l) << ",\"opaque\":" << hv2_is_wms_layer_opaque(l)
    << ",\"children\":[";
  for (int i = 0; i < hv2_get_wms_layer_children_count(l); i++) {
    if (i) o << ",";
    dump_layer(o, hv2_get_wms_layer_child(l, i));
  }
  o << "]}";
}

void dump_group(std::ostream &o, hv2_wms_tiled_group *g) {
  double a, b, c, d;
  hv2_get_wms_tiled_group_bbox(g, &a, &b, &c, &d);
  o << "{\"name\":" << esc(hv2_get_wms_tiled_group_name(g)) << ",\"title\":" << esc(hv2_get_wms_tiled_group_title(g))
    << ",\"bbox\":[" << num(a) << "," << num(b) << "," << num(c) << "," << num(d) << "],\"patterns\":[";
  for (int i = 0; i < hv2_get_wms_tile_pattern_count(g); i++) {
    char *req = hv2_get_wms_tile_pattern_request(hv2_get_wms_tile_pattern(g, i));
    o << (i ? "," : "") << "{\"request\":" << esc(req) << ",\"srs\":" << esc(hv2_get_wms_tile_pattern_srs(g, i))
      << ",\"width\":" << hv2_get_wms_tile_pattern_tile_width(g, i)
      << ",\"height\":" << hv2_get_wms_tile_pattern_tile_height(g, i) << ",\"origin\":["
      << num(hv2_get_wms_tile_pattern_origin_x(g, i)) << "," << num(hv2_get_wms_tile_pattern_origin_y(g, i))
      << "],\"extent\":[" << num(hv2_get_wms_tile_pattern_extent_x(g, i)) << ","
      << num(hv2_get_wms_tile_pattern_extent_y(g, i)) << "]}";
    sqlite3_free(req);
  }
  o << "],\"children\":[";
  for (int i = 0; i < hv2_get_wms_tiled_group_children_count(g); i++) {
    if (i) o << ",";
    dump_group(o, hv2_get_wms_tiled_group_child(g, i));
  }
  o << "]}";
}

void dump_catalog(std::ostream &o, hv2_wms_catalog *c) {
  o << "{\"version\":" << esc(hv2_get_wms_version(c)) << ",\"title\":" << esc(hv2_get_wms_title(c))
    << ",\"name\":" << esc(hv2_get_wms_name(c)) << ",\"getmap\":" << esc(hv2_get_wms_url_get_map_get(c))
    << ",\"getfeatureinfo\":" << esc(hv2_get_wms_url_get_feature_info_get(c))
    << ",\"gettileservice\":" << esc(hv2_get_wms_url_get_tile_service_get(c)) << ",\"formats\":[";
  for (int i = 0; i < hv2_get_wms_format_count(c, 0); i++) o << (i ? "," : "") << esc(hv2_get_wms_format(c, i, 0));
  o << "],\"layers\":[";
  for (int i = 0; i < hv2_get_wms_layers_count(c); i++) {
    if (i) o << ",";
    dump_layer(o, hv2_get_wms_layer(c, i));
  }
  o << "],\"tile_service\":" << esc(hv2_get_wms_tile_service_title(c)) << ",\"groups\":[";
  for (int i = 0; i < hv2_get_wms_tiled_groups_count(c); i++) {
    if (i) o << ",";
    dump_group(o, hv2_get_wms_tiled_group(c, i));
  }
  o << "]}\n";
}

void dump_features(std::ostream &o, hv2_wms_feature_list *l) {
  o << "[";
  for (int i = 0; i < hv2_get_wms_feature_count(l); i++) {
    hv2_wms_feature *f = hv2_get_wms_feature(l, i);
    o << (i ? "," : "") << "{\"name\":" << esc(hv2_get_wms_feature_name(f)) << ",\"attributes\":[";
    for (int j = 0; j < hv2_get_wms_feature_attribute_count(f); j++)
      o << (j ? "," : "") << "[" << esc(hv2_get_wms_feature_attribute_name(f, j)) << ","
        << esc(hv2_get_wms_feature_attribute_value(f, j)) << "]";
    o << "]}";
  }
  o << "]\n";
}

std::string read_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int write_rgba(const char *path, unsigned char *rgba, int w, int h) {
  if (!rgba) return 1;
  FILE *f = std::fopen(path, "wb");
  if (!f) return 2;
  std::fwrite(rgba, 1, static_cast<size_t>(w) * h * 4, f);
  std::fclose(f);
  std::free(rgba);
  return 0;
}

int run_command(int argc, char **argv, const hv2_wms_request_options *opt);

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;
long g_abort_after_ms = -1;
// The calls of the abort check (from any thread), and the call from which it answers 1.
std::atomic<long> g_abort_calls{0};
long g_abort_after_calls = -1;  // -1: not asked for, calls not printed
bool g_abort_calls_armed = true;

int abort_after(void *) {
  const long call = g_abort_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (g_abort_calls_armed && g_abort_after_calls > 0 && call >= g_abort_after_calls) return 1;
  if (g_abort_after_ms < 0) return 0;
  return Clock::now() - g_start >= std::chrono::milliseconds(g_abort_after_ms) ? 1 : 0;
}

long env_long(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::atol(v) : 0;
}

void report(char *err) {
  double s = std::chrono::duration<double>(Clock::now() - g_start).count();
  if (err) std::fprintf(stderr, "error: %s\n", err);
  std::fprintf(stderr, "seconds: %.3f\n", s);
  std::free(err);
}

}  // namespace

int main(int argc, char **argv) {
  g_start = Clock::now();
  if (const long mb = env_long("WMS_TOOL_AS_LIMIT_MB"); mb > 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mb) << 20;
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      std::fprintf(stderr, "error: setrlimit failed\n");
      return 3;
    }
  }
  hv2_wms_request_options options;
  hv2_init_wms_request_options(&options);
  options.ca_file = std::getenv("WMS_TOOL_CA");
  options.low_speed_time = env_long("WMS_TOOL_LOW_SPEED_TIME");
  options.connect_timeout = env_long("WMS_TOOL_CONNECT_TIMEOUT");
  options.deadline_ms = env_long("WMS_TOOL_DEADLINE_MS");
  if (std::getenv("WMS_TOOL_ABORT_AFTER_MS")) g_abort_after_ms = env_long("WMS_TOOL_ABORT_AFTER_MS");
  if (std::getenv("WMS_TOOL_ABORT_AFTER_CALLS"))
    g_abort_after_calls = std::max(0L, env_long("WMS_TOOL_ABORT_AFTER_CALLS"));
  options.abort = abort_after;
  int rc = run_command(argc, argv, &options);
  return rc;
}

namespace {

int run_command(int argc, char **argv, const hv2_wms_request_options *opt) {
  if (argc < 3) return 2;
  std::string cmd = argv[1];
  char *err = nullptr;
  // The proxy of every request, when the check sets one.
  const char *proxy = std::getenv("WMS_TOOL_PROXY");
  if (cmd == "caps" || cmd == "tiles") {
    std::string text = read_file(argv[2]);
    char *cleaned = hv2_clean_wms_xml_text(text.c_str());
    hv2_wms_catalog *c = nullptr;
    if (cmd == "caps") {
      c = cleaned ? hv2_parse_wms_capabilities(cleaned) : nullptr;
    } else {
      c = hv2_parse_wms_capabilities("<none/>");
      hv2_parse_wms_tile_service(c, cleaned);
    }
    std::free(cleaned);
    if (!c) return 1;
    dump_catalog(std::cout, c);
    hv2_destroy_wms_catalog(c);
    return 0;
  }
  if (cmd == "load") {
    // Loads each URL in turn through one cache; prints one catalogue per line and the counters.
    hv2_wms_cache *cache = hv2_create_wms_cache();
    int rc = 0;
    for (int i = 2; i < argc; i++) {
      g_abort_calls.store(0, std::memory_order_relaxed);
      g_abort_calls_armed = i + 1 == argc;
      hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, argv[i], proxy, opt, &err);
      if (c)
        dump_catalog(std::cout, c);
      else
        std::cout << "null\n", rc = 1;
      if (g_abort_after_calls >= 0)
        std::fprintf(stderr, "abort_calls: %ld\n", g_abort_calls.load(std::memory_order_relaxed));
      report(err);
      err = nullptr;
      hv2_destroy_wms_catalog(c);
    }
    std::cout << "{\"total_download\":" << num(hv2_get_wms_cache_total_download(cache)) << "}\n";
    hv2_destroy_wms_cache(cache);
    return rc;
  }
  if (cmd == "features") {
    std::string text = read_file(argv[2]);
    char *cleaned = hv2_clean_wms_xml_text(text.c_str());
    hv2_wms_feature_list *l = cleaned ? hv2_parse_wms_feature_info(cleaned) : nullptr;
    std::free(cleaned);
    dump_features(std::cout, l);
    hv2_destroy_wms_feature_list(l);
    return l ? 0 : 1;
  }
  if (cmd == "map" && argc >= 16) {
    int w = std::atoi(argv[12]), h = std::atoi(argv[13]);
    hv2_wms_cache *cache = hv2_create_wms_cache();
    auto get = [&](int cache_only) {
      unsigned char *out = hv2_get_wms_map_ex(cache, argv[3], proxy, argv[4], argv[5], argv[6], std::atoi(argv[7]),
                                              to_d(argv[8]), to_d(argv[9]), to_d(argv[10]), to_d(argv[11]), w, h,
                                              argv[14], argv[15], 0, cache_only, opt, &err);
      report(err);
      err = nullptr;
      return out;
    };
    unsigned char *rgba = get(0);
    if (argc > 16 && rgba) {
      // The second request must come from the cache only.
      std::free(rgba);
      rgba = get(1);
      std::fprintf(stderr, "hits=%d misses=%d\n", hv2_get_wms_cache_hits(cache), hv2_get_wms_cache_misses(cache));
    }
    hv2_destroy_wms_cache(cache);
    return write_rgba(argv[2], rgba, w, h);
  }
  if (cmd == "tile" && argc >= 6) {
    int w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    unsigned char *out = hv2_get_wms_tile_ex(nullptr, argv[3], proxy, w, h, 0, opt, &err);
    report(err);
    return write_rgba(argv[2], out, w, h);
  }
  if (cmd == "info" && argc >= 15) {
    hv2_wms_feature_list *l = hv2_get_wms_feature_info_ex(argv[2], proxy, argv[3], argv[4], argv[5], argv[6], 0,
                                                          to_d(argv[7]), to_d(argv[8]), to_d(argv[9]), to_d(argv[10]),
                                                          std::atoi(argv[11]), std::atoi(argv[12]), std::atoi(argv[13]),
                                                          std::atoi(argv[14]), opt, &err);
    report(err);
    dump_features(std::cout, l);
    hv2_destroy_wms_feature_list(l);
    return l ? 0 : 1;
  }
  if (cmd == "many" && argc >= 5) {
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    std::vector<hv2_wms_fetch_item> items;
    for (int i = 4; i < argc; i++) items.push_back(hv2_wms_fetch_item{argv[i], w, h, nullptr});
    hv2_wms_fetch_session *session = hv2_create_wms_fetch_session(4);
    hv2_set_wms_fetch_session_options(session, opt);
    struct Outcome {
      std::vector<std::string> lines;
      const hv2_wms_fetch_item *first;
    } outcome{std::vector<std::string>(items.size()), items.data()};
    const int images = hv2_wms_fetch_many_ex(
        session, nullptr, proxy, items.data(), static_cast<int>(items.size()), 0,
        [](const hv2_wms_fetch_item *item, unsigned char *rgba, void *context) {
          auto *o = static_cast<Outcome *>(context);
          o->lines[static_cast<size_t>(item - o->first)] = "ok";
          std::free(rgba);
        },
        [](const hv2_wms_fetch_item *item, const char *reason, int permanent, void *context) {
          auto *o = static_cast<Outcome *>(context);
          o->lines[static_cast<size_t>(item - o->first)] = std::string("error: ") + reason + " (permanent " +
                                                           std::to_string(permanent) + ")";
        },
        [](void *) { return abort_after(nullptr); }, &outcome);
    for (size_t i = 0; i < items.size(); i++) std::cout << "item " << i << ": " << outcome.lines[i] << "\n";
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "received: " << hv2_get_wms_fetch_session_received(session) << "\n";
    std::cout << "maxrss_kb: " << usage.ru_maxrss << "\n";
    hv2_destroy_wms_fetch_session(session);
    report(nullptr);
    return images == static_cast<int>(items.size()) ? 0 : 1;
  }
  if (cmd == "get") {
    hv2_wms_buffer headers, body;
    hv2_init_wms_buffer(&headers);
    hv2_init_wms_buffer(&body);
    int status = -1;
    int ok = hv2_wms_transfer_ex(argv[2], proxy, 1, opt, &status, &headers, &body, &err);
    report(err);
    std::cout << "{\"ok\":" << ok << ",\"status\":" << status << ",\"length\":" << body.length << "}\n";
    hv2_reset_wms_buffer(&headers);
    hv2_reset_wms_buffer(&body);
    return ok ? 0 : 1;
  }
  return 2;
}

}  // namespace
