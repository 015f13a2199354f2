// Reading a large capabilities document (1,018 layers, 6,773 SRS on the root, 1.9 MB, written
// by make_bench_caps.py) from its bytes into a catalogue, against libxml2 reading the same
// bytes into a tree and a walk of that tree that copies out what the catalogue keeps (the
// service's texts, GetMap's formats and address, every layer's name, title, abstract, own
// CRS list with the count it inherits, boxes, scale range and styles, the layers nesting as in
// the document), the tree then freed, in process, at 1, 4 and 16 times the document; and, for
// reference, against xmlReadMemory + xmlFreeDoc alone. With the heap each holds when done (our
// catalogue, libxml2's tree).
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

// With crs, the line ends in " | " and the layer's CRS count (inherited ones included).
void our_layers(hv2_wms_layer *l, std::vector<std::string> &out, bool crs = false) {
  const char *name = hv2_get_wms_layer_name(l), *title = hv2_get_wms_layer_title(l);
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  hv2_get_wms_layer_geo_bbox(l, &minx, &maxx, &miny, &maxy);
  std::string line = std::string(name ? name : "") + " | " + (title ? title : "") + " | " +
                     box_text(minx, miny, maxx, maxy) + " |";
  for (int i = 0; i < hv2_get_wms_layer_style_count(l); ++i) {
    const char *style = hv2_get_wms_layer_style_name(l, i);
    line += std::string(" ") + (style ? style : "");
  }
  if (crs) line += " | " + std::to_string(hv2_get_wms_layer_crs_count(l));
  out.push_back(line);
  for (int i = 0; i < hv2_get_wms_layer_children_count(l); ++i) our_layers(hv2_get_wms_layer_child(l, i), out, crs);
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

// What the peer copies out of libxml2's tree: what the catalogue keeps of the document.
struct PeerStyle {
  std::string name, title, abstract;
};
struct PeerBox {
  std::string crs;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
};
struct PeerLayer {
  std::string name, title, abstract;
  std::vector<std::string> crs;  // its own; crs_total adds every ancestor's
  size_t crs_total = 0;
  PeerBox geographic;
  std::vector<PeerBox> boxes;
  double min_scale = 0, max_scale = 0;
  std::vector<PeerStyle> styles;
  std::vector<PeerLayer> children;
};
struct PeerCatalogue {
  std::vector<std::string> service;  // the Service element's texts
  std::vector<std::string> formats;  // GetMap's
  std::string get_map_url;
  std::vector<PeerLayer> layers;
};

std::string href_of(xmlNode *n) {
  for (xmlAttr *a = n->properties; a; a = a->next)
    if (std::strcmp(reinterpret_cast<const char *>(a->name), "href") == 0) {
      xmlChar *v = xmlNodeListGetString(n->doc, a->children, 1);
      std::string s = v ? reinterpret_cast<const char *>(v) : "";
      xmlFree(v);
      return s;
    }
  return "";
}

std::string attribute_text(xmlNode *n, const char *name) {
  xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
  std::string s = v ? reinterpret_cast<const char *>(v) : "";
  xmlFree(v);
  return s;
}

double number_of(xmlNode *n) { return std::strtod(text_of(n).c_str(), nullptr); }

// A layer's reference systems are its own list, then each ancestor's, every entry kept as
// written (repeats and case variants too), as the catalogue lists them.
void peer_layer(xmlNode *layer, size_t inherited, PeerLayer &out) {
  for (xmlNode *c = layer->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (is(c, "Name"))
      out.name = text_of(c);
    else if (is(c, "Title"))
      out.title = text_of(c);
    else if (is(c, "Abstract"))
      out.abstract = text_of(c);
    else if (is(c, "SRS") || is(c, "CRS")) {
      out.crs.push_back(text_of(c));
    } else if (is(c, "LatLonBoundingBox")) {
      out.geographic = {"", attribute(c, "minx"), attribute(c, "miny"), attribute(c, "maxx"), attribute(c, "maxy")};
    } else if (is(c, "EX_GeographicBoundingBox")) {
      for (xmlNode *b = c->children; b; b = b->next) {
        if (is(b, "westBoundLongitude")) out.geographic.minx = number_of(b);
        if (is(b, "eastBoundLongitude")) out.geographic.maxx = number_of(b);
        if (is(b, "southBoundLatitude")) out.geographic.miny = number_of(b);
        if (is(b, "northBoundLatitude")) out.geographic.maxy = number_of(b);
      }
    } else if (is(c, "BoundingBox")) {
      std::string crs = attribute_text(c, "SRS");
      if (crs.empty()) crs = attribute_text(c, "CRS");
      out.boxes.push_back(
          {crs, attribute(c, "minx"), attribute(c, "miny"), attribute(c, "maxx"), attribute(c, "maxy")});
    } else if (is(c, "MinScaleDenominator"))
      out.min_scale = number_of(c);
    else if (is(c, "MaxScaleDenominator"))
      out.max_scale = number_of(c);
    else if (is(c, "Style")) {
      PeerStyle style;
      for (xmlNode *t = c->children; t; t = t->next) {
        if (is(t, "Name")) style.name = text_of(t);
        if (is(t, "Title")) style.title = text_of(t);
        if (is(t, "Abstract")) style.abstract = text_of(t);
      }
      out.styles.push_back(std::move(style));
    }
  }
  out.crs_total = inherited + out.crs.size();
  for (xmlNode *c = layer->children; c; c = c->next)
    if (is(c, "Layer")) {
      out.children.emplace_back();
      peer_layer(c, out.crs_total, out.children.back());
    }
}

// The peer's whole work on one document: libxml2's tree, the walk, the tree freed.
PeerCatalogue peer_catalogue(const std::string &bytes) {
  PeerCatalogue out;
  xmlDoc *doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "caps.xml", nullptr, XML_PARSE_NONET);
  xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
  for (xmlNode *top = root ? root->children : nullptr; top; top = top->next) {
    if (is(top, "Service")) {
      for (xmlNode *c = top->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.service.push_back(is(c, "OnlineResource") ? href_of(c) : text_of(c));
    } else if (is(top, "Capability")) {
      for (xmlNode *c = top->children; c; c = c->next) {
        if (is(c, "Request"))
          for (xmlNode *r = c->children; r; r = r->next)
            if (is(r, "GetMap"))
              for (xmlNode *g = r->children; g; g = g->next) {
                if (is(g, "Format")) out.formats.push_back(text_of(g));
                if (is(g, "DCPType"))
                  for (xmlNode *h = g->children; h; h = h->next)
                    for (xmlNode *m = is(h, "HTTP") ? h->children : nullptr; m; m = m->next)
                      for (xmlNode *o = is(m, "Get") ? m->children : nullptr; o; o = o->next)
                        if (is(o, "OnlineResource")) out.get_map_url = href_of(o);
              }
        if (is(c, "Layer")) {
          out.layers.emplace_back();
          peer_layer(c, 0, out.layers.back());
        }
      }
    }
  }
  xmlFreeDoc(doc);
  return out;
}

void peer_lines(const PeerLayer &l, std::vector<std::string> &out) {
  std::string line = l.name + " | " + l.title + " | " +
                     box_text(l.geographic.minx, l.geographic.miny, l.geographic.maxx, l.geographic.maxy) + " |";
  for (const PeerStyle &s : l.styles) line += " " + s.name;
  line += " | " + std::to_string(l.crs_total);
  out.push_back(line);
  for (const PeerLayer &c : l.children) peer_lines(c, out);
}

// The peer's catalogue against ours: every layer in document order with its name, title,
// geographic box, style names and CRS count (inherited ones included).
void check_peer(hv2_wms_catalog *catalog, const PeerCatalogue &peer, int scale) {
  std::vector<std::string> ours, theirs;
  for (int i = 0; i < hv2_get_wms_layers_count(catalog); ++i) our_layers(hv2_get_wms_layer(catalog, i), ours, true);
  for (const PeerLayer &l : peer.layers) peer_lines(l, theirs);
  size_t same = 0;
  while (same < ours.size() && same < theirs.size() && ours[same] == theirs[same]) same++;
  if (!benchcmp::check(same == ours.size() && same == theirs.size() && !theirs.empty(),
                       "x" + std::to_string(scale) + ": the peer's walk differs from the catalogue at layer " +
                           std::to_string(same)))
    std::fprintf(stderr, "  ours: %s\n  peer: %s\n", same < ours.size() ? ours[same].c_str() : "(none)",
                 same < theirs.size() ? theirs[same].c_str() : "(none)");
  else
    std::printf("  check x%d: the peer's walk holds the catalogue's %zu layers (CRS counts included)\n", scale,
                theirs.size());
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
    check_peer(probe, peer_catalogue(bytes), scale);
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
    const auto ours = [&] {
      hv2_wms_catalog *catalog = hv2_parse_wms_capabilities(bytes.c_str());
      benchcmp::check(catalog != nullptr, "the document parses into a catalogue");
      hv2_destroy_wms_catalog(catalog);
    };
    const benchcmp::Pair p = benchcmp::interleaveWork(ours, [&] {
      const PeerCatalogue peer = peer_catalogue(bytes);
      benchcmp::check(!peer.layers.empty(), "libxml2 reads the document and the walk finds its layers");
    });
    benchcmp::report("capabilities x" + std::to_string(scale) + " (" + std::to_string(size >> 10) +
                         " KiB) into a catalogue",
                     "xmlReadMemory + walk copying what the catalogue keeps + xmlFreeDoc", p);
    const benchcmp::Pair bare = benchcmp::interleaveWork(ours, [&] {
      xmlDoc *doc = xmlReadMemory(bytes.data(), size, "caps.xml", nullptr, XML_PARSE_NONET);
      benchcmp::check(doc != nullptr, "libxml2 reads the document");
      xmlFreeDoc(doc);
    });
    benchcmp::reportReference("capabilities x" + std::to_string(scale) + " into a catalogue, against the tree alone",
                              "xmlReadMemory + xmlFreeDoc", bare);
    benchcmp::reportQuantity("capabilities x" + std::to_string(scale) + " heap held after reading", "libxml2 tree",
                             static_cast<double>(ours_heap) / 1048576.0, static_cast<double>(tree_heap) / 1048576.0,
                             "MiB");
    std::printf("catalogue heap: %.2f times the document\n", static_cast<double>(ours_heap) / size);
    if (p.peer_failed || bare.peer_failed) rc = 1;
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
