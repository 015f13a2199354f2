// Reading a large capabilities document (1,018 layers, 6,773 SRS on the root, 1.9 MB, written
// by make_bench_caps.py) from its bytes into a catalogue, against libxml2 reading the same
// bytes into a tree and freeing it (xmlReadMemory + xmlFreeDoc), in process, at 1, 4 and 16
// times the document; with the heap each holds when done (our catalogue, libxml2's tree).
// Then walking every layer's name, title, CRS list (inherited entries included) and styles.
// Before the timed rounds, what the catalogue holds is checked against what libxml2's tree of the
// same document holds: every layer in document order with its name, title, geographic box and
// style names.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/scratch_dir.h"
#include "halvane/wms/wms.h"

namespace {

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

// One line per layer: name | title | geographic box | style names.
std::string box_text(double minx, double miny, double maxx, double maxy) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %.17g", minx, miny, maxx, maxy);
  return buf;
}

void our_layers(hv2_wms_layer *l, std::vector<std::string> &out) {
  const char *name = hv2_get_wms_layer_name(l), *title = hv2_get_wms_layer_title(l);
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  hv2_get_wms_layer_geo_bbox(l, &minx, &maxx, &miny, &maxy);
  std::string line = std::string(name ? name : "") + " | " + (title ? title : "") + " | " +
                     box_text(minx, miny, maxx, maxy) + " |";
  for (int i = 0; i < hv2_get_wms_layer_style_count(l); ++i) {
    const char *style = hv2_get_wms_layer_style_name(l, i);
    line += std::string(" ") + (style ? style : "");
  }
  out.push_back(line);
  for (int i = 0; i < hv2_get_wms_layer_children_count(l); ++i) our_layers(hv2_get_wms_layer_child(l, i), out);
}

bool is(const xmlNode *n, const char *name) {
  return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

std::string text_of(xmlNode *n) {
  xmlChar *t = xmlNodeGetContent(n);
  std::string s = t ? reinterpret_cast<const char *>(t) : "";
  xmlFree(t);
  return s;
}

double attribute(xmlNode *n, const char *name) {
  xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
  const double d = v ? std::strtod(reinterpret_cast<const char *>(v), nullptr) : 0;
  xmlFree(v);
  return d;
}

void tree_layers(xmlNode *layer, std::vector<std::string> &out) {
  std::string name, title, box = box_text(0, 0, 0, 0), styles;
  std::vector<xmlNode *> children;
  for (xmlNode *c = layer->children; c; c = c->next) {
    if (is(c, "Name")) name = text_of(c);
    if (is(c, "Title")) title = text_of(c);
    if (is(c, "LatLonBoundingBox"))
      box = box_text(attribute(c, "minx"), attribute(c, "miny"), attribute(c, "maxx"), attribute(c, "maxy"));
    if (is(c, "Style"))
      for (xmlNode *s = c->children; s; s = s->next)
        if (is(s, "Name")) styles += " " + text_of(s);
    if (is(c, "Layer")) children.push_back(c);
  }
  out.push_back(name + " | " + title + " | " + box + " |" + styles);
  for (xmlNode *c : children) tree_layers(c, out);
}

// The layers libxml2 finds under Capability, in document order.
std::vector<std::string> tree_layers(xmlDoc *doc) {
  std::vector<std::string> out;
  xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
  for (xmlNode *cap = root ? root->children : nullptr; cap; cap = cap->next)
    if (is(cap, "Capability"))
      for (xmlNode *l = cap->children; l; l = l->next)
        if (is(l, "Layer")) tree_layers(l, out);
  return out;
}

void check_layers(hv2_wms_catalog *catalog, const std::string &bytes, int scale) {
  std::vector<std::string> ours, tree;
  for (int i = 0; i < hv2_get_wms_layers_count(catalog); ++i) our_layers(hv2_get_wms_layer(catalog, i), ours);
  xmlDoc *doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "caps.xml", nullptr, XML_PARSE_NONET);
  tree = tree_layers(doc);
  xmlFreeDoc(doc);
  size_t same = 0;
  while (same < ours.size() && same < tree.size() && ours[same] == tree[same]) same++;
  const std::string where = "x" + std::to_string(scale) + ": ";
  if (!benchcmp::check(same == ours.size() && same == tree.size() && !tree.empty(),
                       where + "the catalogue's layers differ from libxml2's tree at layer " + std::to_string(same)))
    std::fprintf(stderr, "  ours:    %s\n  libxml2: %s\n", same < ours.size() ? ours[same].c_str() : "(none)",
                 same < tree.size() ? tree[same].c_str() : "(none)");
  else
    std::printf("  check x%d: %zu layers with names, titles, boxes and styles as in libxml2's tree\n", scale,
                tree.size());
}

int run(const std::string &command) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) {
  }
  return pclose(p);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

}  // namespace

int main() {
  const benchcmp::ScratchDir scratch("bench_wms_caps");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  const std::string python = WMS_BENCH_PYTHON;
  const std::string here = WMS_BENCH_DIR;
  xmlInitParser();
  int rc = 0;
  for (const int scale : {1, 4, 16}) {
    const std::string file = dir + "/caps" + std::to_string(scale) + ".xml";
    if (run(python + " " + here + "/make_bench_caps.py " + file + " " + std::to_string(scale)) != 0) {
      std::fprintf(stderr, "bench_wms_caps: writing the document failed\n");
      return 1;
    }
    const std::string bytes = read_file(file);
    std::remove(file.c_str());
    const int size = static_cast<int>(bytes.size());
    hv2_wms_catalog *probe = hv2_parse_wms_capabilities(bytes.c_str());
    if (probe == nullptr) {
      std::fprintf(stderr, "bench_wms_caps: the document does not parse\n");
      return 1;
    }
    const size_t items = walk_all(probe);
    check_layers(probe, bytes, scale);
    hv2_destroy_wms_catalog(probe);
    // The heap each side holds once it has read the document.
    const size_t before_ours = heap_in_use();
    hv2_wms_catalog *held = hv2_parse_wms_capabilities(bytes.c_str());
    const size_t ours_heap = heap_in_use() - before_ours;
    const size_t before_tree = heap_in_use();
    xmlDoc *tree = xmlReadMemory(bytes.data(), size, "caps.xml", nullptr, XML_PARSE_NONET);
    const size_t tree_heap = heap_in_use() - before_tree;
    xmlFreeDoc(tree);
    hv2_destroy_wms_catalog(held);

    std::printf("document x%d: %d bytes, %zu names, titles, CRS entries and styles\n", scale, size, items);
    const benchcmp::Pair p = benchcmp::interleaveWork(
        [&] {
          hv2_wms_catalog *catalog = hv2_parse_wms_capabilities(bytes.c_str());
          benchcmp::check(catalog != nullptr, "the document parses into a catalogue");
          hv2_destroy_wms_catalog(catalog);
        },
        [&] {
          xmlDoc *doc = xmlReadMemory(bytes.data(), size, "caps.xml", nullptr, XML_PARSE_NONET);
          benchcmp::check(doc != nullptr, "libxml2 reads the document");
          xmlFreeDoc(doc);
        });
    benchcmp::report("capabilities x" + std::to_string(scale) + " (" + std::to_string(size >> 10) +
                         " KiB) into a catalogue",
                     "xmlReadMemory + xmlFreeDoc", p);
    benchcmp::reportQuantity("capabilities x" + std::to_string(scale) + " heap held after reading", "libxml2 tree",
                             static_cast<double>(ours_heap) / 1048576.0, static_cast<double>(tree_heap) / 1048576.0,
                             "MiB");
    std::printf("catalogue heap: %.2f times the document\n", static_cast<double>(ours_heap) / size);
    if (p.peer_failed) rc = 1;
  }

  // 200,000 sibling layers under one root: reading and walking stay linear.
  std::string wide = "<WMT_MS_Capabilities version=\"1.1.1\"><Capability><Layer><Title>r</Title><SRS>EPSG:4326</SRS>";
  for (int i = 0; i < 200000; ++i) wide += "<Layer><Name>n" + std::to_string(i) + "</Name><Title>t</Title></Layer>";
  wide += "</Layer></Capability></WMT_MS_Capabilities>";
  hv2_wms_catalog *siblings = nullptr;
  const double wide_parse = benchcmp::seconds([&] { siblings = hv2_parse_wms_capabilities(wide.c_str()); });
  size_t wide_items = 0;
  const double wide_walk = benchcmp::seconds([&] { wide_items = siblings ? walk_all(siblings) : 0; });
  hv2_destroy_wms_catalog(siblings);
  std::printf("200,000 sibling layers: read %.3f ms, walk %.3f ms (%zu items), ratio (walk / read): %.2f\n",
              wide_parse * 1e3, wide_walk * 1e3, wide_items, wide_walk / wide_parse);
  return rc != 0 ? rc : benchcmp::exitStatus();
}
