// Parsing a large capabilities document (1,018 layers, 6,773 SRS on the root, 1.9 MB, written
// by make_bench_caps.py) from its bytes into a catalogue, against `xmllint --noout` on the same
// file and OWSLib parsing the same bytes, in the same run; and walking every layer's name,
// title, CRS list (inherited entries included) and styles, against the parse itself.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bench/bench_compare.h"
#include "halvane/wms/wms.h"

extern char **environ;

namespace {

double best_of(int runs, const std::function<void()> &f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double s = benchcmp::seconds(f);
    if (s < best) best = s;
  }
  return best;
}

hv2_wms_catalog *parse(const std::string &bytes) {
  char *cleaned = hv2_clean_wms_xml_text(bytes.c_str());
  hv2_wms_catalog *c = cleaned ? hv2_parse_wms_capabilities(cleaned) : nullptr;
  std::free(cleaned);
  return c;
}

// What the datasource dialog and the add-layer flow read: every list of every layer, once.
size_t walk(hv2_wms_layer *l) {
  size_t n = 0;
  n += hv2_get_wms_layer_name(l) != nullptr;
  n += hv2_get_wms_layer_title(l) != nullptr;
  const int crs = hv2_get_wms_layer_crs_count(l);
  for (int i = 0; i < crs; ++i) n += hv2_get_wms_layer_crs(l, i) != nullptr;
  const int styles = hv2_get_wms_layer_style_count(l);
  for (int i = 0; i < styles; ++i) n += hv2_get_wms_layer_style_name(l, i) != nullptr;
  const int children = hv2_get_wms_layer_children_count(l);
  for (int i = 0; i < children; ++i) n += walk(hv2_get_wms_layer_child(l, i));
  return n;
}

size_t walk_all(hv2_wms_catalog *c) {
  size_t n = 0;
  const int layers = hv2_get_wms_layers_count(c);
  for (int i = 0; i < layers; ++i) n += walk(hv2_get_wms_layer(c, i));
  return n;
}

int spawn_wait(const char *const argv[]) {
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::string &command, std::string *out) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) *out += buf;
  return pclose(p);
}

}  // namespace

int main() {
  char dir[] = "/tmp/bench_wms_caps_XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string file = std::string(dir) + "/caps.xml";
  const std::string python = WMS_BENCH_PYTHON;
  const std::string here = WMS_BENCH_DIR;
  std::string ignored;
  if (run(python + " " + here + "/make_bench_caps.py " + file, &ignored) != 0) {
    std::fprintf(stderr, "bench_wms_caps: writing the document failed\n");
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();

  hv2_wms_catalog *probe = parse(bytes);
  if (!probe) {
    std::fprintf(stderr, "bench_wms_caps: the document does not parse\n");
    return 1;
  }
  const size_t items = walk_all(probe);

  const int runs = 15;
  const double ours = best_of(runs, [&] { hv2_destroy_wms_catalog(parse(bytes)); });
  const char *const lint[] = {"xmllint", "--noout", file.c_str(), nullptr};
  int lint_rc = 0;
  const double xmllint = best_of(runs, [&] { lint_rc |= spawn_wait(lint); });
  size_t walked = 0;
  const double walking = best_of(runs, [&] { walked = walk_all(probe); });
  hv2_destroy_wms_catalog(probe);

  std::string peer;
  const int owslib_rc = run(python + " " + here + "/owslib_parse.py " + file + " 3", &peer);
  double owslib = 0;
  std::from_chars(peer.data(), peer.data() + peer.size(), owslib);
  std::remove(file.c_str());
  rmdir(dir);

  std::printf("document: %zu bytes, %zu names, titles, CRS entries and styles walked\n", bytes.size(), items);
  std::printf("parse (clean + libxml2 + catalogue): ours %.3f ms\n", ours * 1e3);
  if (lint_rc == 0) {
    std::printf("xmllint --noout on the same file:    %.3f ms\n", xmllint * 1e3);
    std::printf("ratio (ours / xmllint): %.2f\n", ours / xmllint);
  } else {
    std::printf("xmllint failed (libxml2-utils installed?)\n");
  }
  if (owslib_rc == 0 && owslib > 0) {
    std::printf("OWSLib parsing the same bytes:       %.3f ms\n", owslib * 1e3);
    std::printf("ratio (OWSLib / ours): %.1f\n", owslib / ours);
  } else {
    std::printf("OWSLib failed (python3-owslib installed?)\n");
  }
  std::printf("walk of every list of every layer:   %.3f ms (%zu items)\n", walking * 1e3, walked);
  std::printf("ratio (walk / parse): %.2f\n", walking / ours);

  // 200,000 sibling layers under one root: the walk stays linear.
  std::string wide = "<WMT_MS_Capabilities version=\"1.1.1\"><Capability><Layer><Title>r</Title><SRS>EPSG:4326</SRS>";
  for (int i = 0; i < 200000; ++i) wide += "<Layer><Name>n" + std::to_string(i) + "</Name><Title>t</Title></Layer>";
  wide += "</Layer></Capability></WMT_MS_Capabilities>";
  hv2_wms_catalog *siblings = nullptr;
  const double wide_parse = benchcmp::seconds([&] { siblings = parse(wide); });
  size_t wide_items = 0;
  const double wide_walk = benchcmp::seconds([&] { wide_items = siblings ? walk_all(siblings) : 0; });
  hv2_destroy_wms_catalog(siblings);
  std::printf("200,000 sibling layers: parse %.3f ms, walk %.3f ms (%zu items), ratio (walk / parse): %.2f\n",
              wide_parse * 1e3, wide_walk * 1e3, wide_items, wide_walk / wide_parse);
  return (lint_rc == 0 && owslib_rc == 0) ? 0 : 1;
}
