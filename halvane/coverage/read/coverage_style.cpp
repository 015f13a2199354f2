// Coverage styles: the raster symbolizer of an SE document, its parser and getters.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/raster/xml_init.h"

// One entry of a singly linked list owned by its map. For an interpolated map, value is the Data
// number and the colour belongs to that point; for a categorized one, value is a threshold and the
// colour is the Value that follows it.
struct hv2_color_map_point {
  double value;
  unsigned char red, green, blue;
  hv2_color_map_point *next;
};

// first and last are both null while the map has no points; last lets a point be appended without
// walking the list. base is the colour ahead of the first threshold and is filled for categorized
// maps alone. fallback stays black unless the document gives a valid one.
struct hv2_color_map {
  bool categorize;
  unsigned char base[3];
  hv2_color_map_point *first, *last;
  unsigned char fallback[3];
};

// kind tells which members count: a triple selection fills red, green and blue, a mono one fills
// gray, and the others stay zero. Band numbers start at 0, although the document counts from 1.
struct hv2_band_selection {
  int kind;
  unsigned char red, green, blue, gray;
  unsigned char red_contrast;
  double red_gamma;
  unsigned char green_contrast;
  double green_gamma;
  unsigned char blue_contrast;
  double blue_gamma;
  unsigned char gray_contrast;
  double gray_gamma;
};

// Owns its strings, bands and color_map, which hv2_destroy_coverage_style frees. bands and
// color_map stay null when the document has no such element, and the getters take that as a case
// of its own.
struct hv2_coverage_style {
  char *name, *title, *abstract;
  double opacity;
  unsigned char contrast;
  double gamma;
  hv2_band_selection *bands;
  hv2_color_map *color_map;  // categorize or interpolate
  int shaded_relief, brightness_only;
  double relief_factor;
};

namespace hv2cov {

// Builds a style without any XML: gray from band 0, full opacity, no contrast change, shading off.
// The caller releases it with hv2_destroy_coverage_style, which is why the name is a heap copy and
// not the literal itself.
hv2_coverage_style *default_layer_style() {
  auto *style = static_cast<hv2_coverage_style *>(std::calloc(1, sizeof(hv2_coverage_style)));
  auto *bands = static_cast<hv2_band_selection *>(std::calloc(1, sizeof(hv2_band_selection)));
  char *name = static_cast<char *>(std::malloc(sizeof "default"));
  // The three allocations are checked together; free accepts null, so whichever succeeded is
  // released.
  if (style == nullptr || bands == nullptr || name == nullptr) {
    std::free(style);
    std::free(bands);
    std::free(name);
    return nullptr;
  }
  std::memcpy(name, "default", sizeof "default");
  bands->kind = HV2_BAND_SELECTION_MONO;
  bands->gray = 0;
  bands->gray_contrast = HV2_CONTRAST_ENHANCEMENT_NONE;
  bands->gray_gamma = 1.0;
  style->name = name;
  style->opacity = 1.0;
  style->contrast = HV2_CONTRAST_ENHANCEMENT_NONE;
  style->gamma = 1.0;
  style->bands = bands;
  style->relief_factor = 55.0;
  return style;
}

// Returns null for null, oversized or malformed text. The caller owns the document and must call
// xmlFreeDoc. NONET keeps the parser from fetching over the network, and the other flags stop it
// from printing its messages.
xmlDoc *parse_style_document(const char *xml) {
  if (xml == nullptr) return nullptr;
  const size_t len = std::strlen(xml);
  // xmlReadMemory takes the length as an int, so longer text has to be refused before the cast.
  if (len > INT32_MAX) return nullptr;
  hv2::init_xml_parser();
  return xmlReadMemory(xml, static_cast<int>(len), "noname.xml", nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// libxml2 keeps a declared namespace prefix apart from the name, so se:Rule and Rule both match
// "Rule". The comparison is case-sensitive.
bool is_element(const xmlNode *node, const char *name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// The pointer refers into the document tree and dies with xmlFreeDoc, so callers convert the text
// at once. Text is not trimmed, and white space alone counts as content.
const char *first_text(const xmlNode *node) {
  for (const xmlNode *c = node->children; c != nullptr; c = c->next)
    if (c->type == XML_TEXT_NODE && c->content != nullptr && c->content[0] != '\0')
      return reinterpret_cast<const char *>(c->content);
  return nullptr;
}

}  // namespace hv2cov

namespace {

using hv2cov::first_text;
using hv2cov::is_element;

// A leading decimal number, the rest ignored; 0 without one.
double number_of(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
  // from_chars does not accept a leading plus, so "+2.5" has to be stepped past it. It also
  // ignores the locale: the decimal separator is a point.
  if (*text == '+') text++;
  double v = 0.0;
  const auto r = std::from_chars(text, text + std::strlen(text), v);
  // A number outside the range of double also yields 0.
  return r.ec == std::errc() ? v : 0.0;
}

// Parsing stops at the first character that is not a digit, so "1.5" gives 1. A value too large
// for int gives 0.
int integer_of(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
  if (*text == '+') text++;
  int v = 0;
  const auto r = std::from_chars(text, text + std::strlen(text), v);
  return r.ec == std::errc() ? v : 0;
}

// Every text child with content of node, in order.
template <typename F>
void each_text(const xmlNode *node, F f) {
  // An embedded comment or element can split the text into several nodes, and f then runs once per
  // piece. Where f assigns a field, the last piece wins.
  for (const xmlNode *c = node->children; c != nullptr; c = c->next)
    if (c->type == XML_TEXT_NODE && c->content != nullptr && c->content[0] != '\0')
      f(reinterpret_cast<const char *>(c->content));
}

// Accepts exactly # and six hex digits: "#FF8000" gives 255, 128, 0. Surrounding white space fails
// the length test. A bad digit late in the text leaves rgb partly written, so callers parse into a
// temporary.
bool parse_color(const char *text, unsigned char rgb[3]) {
  if (text == nullptr || std::strlen(text) != 7 || text[0] != '#') return false;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < 3; i++) {
    // The pair for component i starts at 1 + 2 * i: for i = 1, the "80" of "#FF8000" gives 8 * 16
    // + 0 = 128.
    const int hi = hex(text[1 + 2 * i]), lo = hex(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    rgb[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

// Takes two spellings of a 1-based band, a plain number or "Band.band" followed by one, and stores
// it 0-based: both "3" and "Band.band3" give 2.
bool parse_band_name(const char *text, unsigned char *band) {
  const size_t len = std::strlen(text);
  bool digits = len > 0, any_digit = false;
  for (size_t i = 0; i < len; i++) {
    const bool d = text[i] >= '0' && text[i] <= '9';
    digits = digits && d;
    any_digit = any_digit || d;
  }
  if (digits) {
    const int n = integer_of(text);
    // 256 is allowed because it is stored as 255, the largest unsigned char. A number too big for
    // int comes back as 0 and is refused here as well.
    if (n < 1 || n > 256) return false;
    *band = static_cast<unsigned char>(n - 1);
    return true;
  }
  if (!any_digit || len <= 9 || std::strncmp(text, "Band.band", 9) != 0) return false;
  // A suffix that does not start with a number parses as 0, becomes -1 and is refused below.
  const int n = integer_of(text + 9) - 1;
  if (n < 0 || n > 255) return false;
  *band = static_cast<unsigned char>(n);
  return true;
}

// The contrast rule over sibling nodes; false rejects the style.
bool parse_contrast(const xmlNode *first, unsigned char *code, double *gamma) {
  // Callers pass a list of children, and the first ContrastEnhancement in it decides. Without one
  // the result is true and the caller's preset code and gamma stand.
  const xmlNode *ce = first;
  while (ce != nullptr && !is_element(ce, "ContrastEnhancement")) ce = ce->next;
  if (ce == nullptr) return true;
  for (const xmlNode *c = ce->children; c != nullptr; c = c->next) {
    if (is_element(c, "Normalize")) {
      *code = HV2_CONTRAST_ENHANCEMENT_NORMALIZE;
      return true;
    }
    if (is_element(c, "Histogram")) {
      *code = HV2_CONTRAST_ENHANCEMENT_HISTOGRAM;
      return true;
    }
    if (is_element(c, "GammaValue")) {
      // Looks on through the following siblings for a GammaValue that has text. If none has any,
      // the style is still accepted and code and gamma keep their presets.
      for (const xmlNode *g = c; g != nullptr; g = g->next)
        if (is_element(g, "GammaValue") && first_text(g) != nullptr) {
          *code = HV2_CONTRAST_ENHANCEMENT_GAMMA;
          *gamma = number_of(first_text(g));
          break;
        }
      return true;
    }
  }
  // A ContrastEnhancement with none of the three known children rejects the style.
  return false;
}

void free_points(hv2_color_map_point *p) {
  while (p != nullptr) {
    // The link has to be read before the node is freed.
    hv2_color_map_point *next = p->next;
    std::free(p);
    p = next;
  }
}

void free_map(hv2_color_map *m) {
  if (m == nullptr) return;
  free_points(m->first);
  std::free(m);
}

// Adds at the tail, so points keep document order; nothing sorts them by value. On false the map
// is unchanged and still belongs to the caller.
bool append_point(hv2_color_map *m, double value, const unsigned char rgb[3]) {
  auto *p = static_cast<hv2_color_map_point *>(std::calloc(1, sizeof(hv2_color_map_point)));
  if (p == nullptr) return false;
  p->value = value;
  p->red = rgb[0];
  p->green = rgb[1];
  p->blue = rgb[2];
  if (m->last == nullptr)
    m->first = p;
  else
    m->last->next = p;
  m->last = p;
  return true;
}

// A fallbackValue that is not a valid colour is ignored and does not reject the map, so the
// fallback stays black.
void read_fallback(const xmlNode *node, hv2_color_map *m) {
  for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
    if (a->name == nullptr || std::strcmp(reinterpret_cast<const char *>(a->name), "fallbackValue") != 0) continue;
    for (const xmlNode *t = a->children; t != nullptr; t = t->next) {
      unsigned char rgb[3];
      if (t->type == XML_TEXT_NODE && t->content != nullptr &&
          parse_color(reinterpret_cast<const char *>(t->content), rgb))
        std::memcpy(m->fallback, rgb, 3);
    }
  }
}

// Returns a new map owned by the caller, or null if memory runs out or one point is incomplete. A
// node without points gives an empty map, not null.
hv2_color_map *parse_interpolate(const xmlNode *node) {
  auto *m = static_cast<hv2_color_map *>(std::calloc(1, sizeof(hv2_color_map)));
  if (m == nullptr) return nullptr;
  read_fallback(node, m);
  for (const xmlNode *c = node->children; c != nullptr; c = c->next) {
    if (!is_element(c, "InterpolationPoint")) continue;
    bool has_data = false, has_value = false;
    double data = 0.0;
    unsigned char rgb[3] = {0, 0, 0};
    for (const xmlNode *e = c->children; e != nullptr; e = e->next) {
      if (is_element(e, "Data") && first_text(e) != nullptr) {
        data = number_of(first_text(e));
        has_data = true;
      } else if (is_element(e, "Value")) {
        const char *t = first_text(e);
        // Parsed into a temporary so that an invalid Value cannot damage a colour already read for
        // this point.
        unsigned char v[3];
        if (t != nullptr && parse_color(t, v)) {
          std::memcpy(rgb, v, 3);
          has_value = true;
        }
      }
    }
    // One point lacking a number or a valid colour discards the whole map, including the points
    // read before it.
    if (!has_data || !has_value || !append_point(m, data, rgb)) {
      free_map(m);
      return nullptr;
    }
  }
  return m;
}

// Depends on document order. A Value ahead of the first Threshold sets base; each Threshold
// appends a black point, and a later Value recolours the newest point. So Value #0000FF, Threshold
// 10, Value #FF0000 gives a blue base and one red point at 10. A Threshold with no Value after it
// stays black.
hv2_color_map *parse_categorize(const xmlNode *node) {
  auto *m = static_cast<hv2_color_map *>(std::calloc(1, sizeof(hv2_color_map)));
  if (m == nullptr) return nullptr;
  m->categorize = true;
  read_fallback(node, m);
  bool ok = true;
  for (const xmlNode *c = node->children; c != nullptr && ok; c = c->next) {
    if (is_element(c, "Value")) {
      each_text(c, [&](const char *t) {
        unsigned char rgb[3];
        if (!parse_color(t, rgb)) {
          ok = false;
          // Leaves just the callback; the cleared ok is what ends the outer loop and discards the
          // map.
          return;
        }
        unsigned char *target = m->last ? &m->last->red : m->base;
        if (m->last) {
          m->last->red = rgb[0];
          m->last->green = rgb[1];
          m->last->blue = rgb[2];
        } else {
          std::memcpy(target, rgb, 3);
        }
      });
    } else if (is_element(c, "Threshold")) {
      each_text(c, [&](const char *t) {
        const unsigned char black[3] = {0, 0, 0};
        // Testing ok first stops further appends once one has failed within the same element.
        if (ok && !append_point(m, number_of(t), black)) ok = false;
      });
    }
  }
  if (!ok) {
    free_map(m);
    return nullptr;
  }
  return m;
}

// Scratch result for one channel element. The presets describe a channel without contrast
// settings, and present is set once the whole channel has parsed.
struct Channel {
  bool present = false;
  unsigned char band = 0;
  unsigned char contrast = HV2_CONTRAST_ENHANCEMENT_NONE;
  double gamma = 1.0;
};

// A channel must have a SourceChannelName with text that parse_band_name accepts; contrast is
// optional. One failure rejects the whole style through parse_band_selection.
bool parse_channel(const xmlNode *node, Channel *ch) {
  const char *name = nullptr;
  for (const xmlNode *c = node->children; c != nullptr && name == nullptr; c = c->next)
    if (is_element(c, "SourceChannelName")) name = first_text(c);
  if (name == nullptr || !parse_band_name(name, &ch->band)) return false;
  if (!parse_contrast(node->children, &ch->contrast, &ch->gamma)) return false;
  ch->present = true;
  return true;
}

// Gathers the channels first and then decides, so their order in the document is free. On true,
// out receives a selection that the style then owns; on false it is not written.
bool parse_band_selection(const xmlNode *node, hv2_band_selection **out) {
  Channel red, green, blue, gray;
  for (const xmlNode *c = node->children; c != nullptr; c = c->next) {
    Channel *target = is_element(c, "RedChannel")     ? &red
                      : is_element(c, "GreenChannel") ? &green
                      : is_element(c, "BlueChannel")  ? &blue
                      : is_element(c, "GrayChannel")  ? &gray
                                                      : nullptr;
    if (target != nullptr && !parse_channel(c, target)) return false;
  }
  auto *sel = static_cast<hv2_band_selection *>(std::calloc(1, sizeof(hv2_band_selection)));
  if (sel == nullptr) return false;
  // Two combinations are valid: red, green and blue together, or gray alone. Red and green without
  // blue, or gray next to red, is rejected.
  if (red.present && green.present && blue.present && !gray.present) {
    sel->kind = HV2_BAND_SELECTION_TRIPLE;
    sel->red = red.band;
    sel->green = green.band;
    sel->blue = blue.band;
    sel->red_contrast = red.contrast;
    sel->red_gamma = red.gamma;
    sel->green_contrast = green.contrast;
    sel->green_gamma = green.gamma;
    sel->blue_contrast = blue.contrast;
    sel->blue_gamma = blue.gamma;
  } else if (gray.present && !red.present && !green.present && !blue.present) {
    sel->kind = HV2_BAND_SELECTION_MONO;
    sel->gray = gray.band;
    sel->gray_contrast = gray.contrast;
    // The gray gamma is limited to 0 to 1, so 2.2 is stored as 1.0; the colour gammas above are
    // stored as read.
    sel->gray_gamma = gray.gamma < 0.0 ? 0.0 : gray.gamma > 1.0 ? 1.0 : gray.gamma;
  } else {
    std::free(sel);
    return false;
  }
  *out = sel;
  return true;
}

// Makes a separate pass for each setting, so the order of elements does not matter. On false the
// style may be partly filled, and the caller must destroy it.
bool parse_symbolizer(const xmlNode *sym, hv2_coverage_style *style) {
  // Opacity is stored as read, without a range check. If there are several, the last one wins.
  for (const xmlNode *c = sym->children; c != nullptr; c = c->next)
    if (is_element(c, "Opacity")) each_text(c, [&](const char *t) { style->opacity = number_of(t); });
  for (const xmlNode *c = sym->children; c != nullptr; c = c->next)
    if (is_element(c, "ChannelSelection")) {
      if (!parse_band_selection(c, &style->bands)) return false;
      break;
    }
  for (const xmlNode *c = sym->children; c != nullptr; c = c->next)
    if (is_element(c, "ColorMap")) {
      // The loop runs until a map parses, so after an Interpolate that fails, a later Categorize
      // in the same ColorMap can still supply one.
      for (const xmlNode *m = c->children; m != nullptr && style->color_map == nullptr; m = m->next) {
        if (is_element(m, "Interpolate"))
          style->color_map = parse_interpolate(m);
        else if (is_element(m, "Categorize"))
          style->color_map = parse_categorize(m);
      }
      // A ColorMap element that yields no map rejects the style, whereas leaving the element out
      // is fine.
      if (style->color_map == nullptr) return false;
      break;
    }
  // Looks at direct children of the symbolizer, so contrast settings inside a channel are not
  // picked up here.
  if (!parse_contrast(sym->children, &style->contrast, &style->gamma)) return false;
  for (const xmlNode *c = sym->children; c != nullptr; c = c->next) {
    if (!is_element(c, "ShadedRelief")) continue;
    // The element's presence alone turns shading on. Without a ReliefFactor the preset of 55 set
    // by the creator stays.
    style->shaded_relief = 1;
    for (const xmlNode *e = c->children; e != nullptr; e = e->next) {
      if (is_element(e, "BrightnessOnly")) each_text(e, [&](const char *t) { style->brightness_only = integer_of(t); });
      if (is_element(e, "ReliefFactor")) each_text(e, [&](const char *t) { style->relief_factor = number_of(t); });
    }
  }
  return true;
}

// Depth-first search for the first RasterSymbolizer through CoverageStyle and Rule elements.
const xmlNode *find_symbolizer(const xmlNode *node, int depth) {
  // Bounds the recursion on deeply nested documents: what lies below the limit counts as not
  // found, and the style is then rejected.
  if (depth > 64) return nullptr;
  for (; node != nullptr; node = node->next) {
    if (is_element(node, "RasterSymbolizer")) return node;
    if (is_element(node, "CoverageStyle") || is_element(node, "Rule")) {
      const xmlNode *found = find_symbolizer(node->children, depth + 1);
      if (found != nullptr) return found;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Also handles a style that is only partly filled, since absent members are null from calloc and
// both free and free_map accept null.
void hv2_destroy_coverage_style(hv2_coverage_style *style) {
  if (style == nullptr) return;
  std::free(style->name);
  std::free(style->title);
  std::free(style->abstract);
  std::free(style->bands);
  free_map(style->color_map);
  std::free(style);
}

// Takes ownership of the four strings whether it succeeds or fails, so they must come from malloc
// and the caller must not free them afterwards. name is required; title and abstract may be null.
// Null comes back for bad XML, a missing symbolizer or a rejected setting.
hv2_coverage_style *hv2_create_coverage_style(char *name, char *title, char *abstract, char *xml) {
  auto *style = name ? static_cast<hv2_coverage_style *>(std::calloc(1, sizeof(hv2_coverage_style))) : nullptr;
  if (style == nullptr) {
    std::free(name);
    std::free(title);
    std::free(abstract);
    std::free(xml);
    return nullptr;
  }
  style->name = name;
  style->title = title;
  style->abstract = abstract;
  style->opacity = 1.0;
  style->contrast = HV2_CONTRAST_ENHANCEMENT_NONE;
  style->gamma = 1.0;
  style->relief_factor = 55.0;
  xmlDoc *doc = hv2cov::parse_style_document(xml);
  // The parsed tree no longer needs the source text, so xml can go here on success and failure
  // alike.
  std::free(xml);
  bool ok = doc != nullptr;
  if (ok) {
    const xmlNode *sym = find_symbolizer(xmlDocGetRootElement(doc), 0);
    ok = sym != nullptr && parse_symbolizer(sym, style);
    // Has to wait until the symbolizer is parsed, because sym and the texts read from it point
    // into doc. The style keeps converted values, no pointers into the tree.
    xmlFreeDoc(doc);
  }
  if (!ok) {
    // Frees name, title and abstract too, as the style already holds them.
    hv2_destroy_coverage_style(style);
    return nullptr;
  }
  return style;
}

// The strings stay owned by the style and are valid until it is destroyed.
const char *hv2_get_coverage_style_name(const hv2_coverage_style *s) { return s ? s->name : nullptr; }
const char *hv2_get_coverage_style_title(const hv2_coverage_style *s) { return s ? s->title : nullptr; }
const char *hv2_get_coverage_style_abstract(const hv2_coverage_style *s) { return s ? s->abstract : nullptr; }

int hv2_get_symbolizer_opacity(const hv2_raster_symbolizer *s, double *opacity) {
  if (s == nullptr || opacity == nullptr) return -1;
  *opacity = s->opacity;
  return 0;
}

// True when the symbolizer itself asks for a contrast change. The band queries use it to choose an
// answer when there is no channel selection.
static bool own_contrast(const hv2_raster_symbolizer *s) {
  return s->contrast == HV2_CONTRAST_ENHANCEMENT_NORMALIZE || s->contrast == HV2_CONTRAST_ENHANCEMENT_HISTOGRAM ||
         s->contrast == HV2_CONTRAST_ENHANCEMENT_GAMMA;
}

// Shaded relief takes precedence, then an explicit selection, then a colour map or contrast. With
// nothing but a contrast setting, both this and the triple-band query answer 1; with no settings
// at all, both answer 0.
int hv2_is_symbolizer_mono_band(const hv2_raster_symbolizer *s, int *mono) {
  if (s == nullptr || mono == nullptr) return -1;
  if (s->shaded_relief)
    *mono = 1;
  else if (s->bands)
    *mono = s->bands->kind == HV2_BAND_SELECTION_MONO;
  else
    *mono = s->color_map != nullptr || own_contrast(s);
  return 0;
}

int hv2_get_symbolizer_mono_band(const hv2_raster_symbolizer *s, unsigned char *band) {
  if (s == nullptr || band == nullptr) return -1;
  // Without a selection the first band is the answer, and this is no error; a triple selection
  // does return -1.
  if (s->bands == nullptr) {
    *band = 0;
    return 0;
  }
  if (s->bands->kind != HV2_BAND_SELECTION_MONO) return -1;
  *band = s->bands->gray;
  return 0;
}

int hv2_is_symbolizer_triple_band(const hv2_raster_symbolizer *s, int *triple) {
  if (s == nullptr || triple == nullptr) return -1;
  *triple = s->bands ? s->bands->kind == HV2_BAND_SELECTION_TRIPLE : own_contrast(s);
  return 0;
}

int hv2_get_symbolizer_triple_band(const hv2_raster_symbolizer *s, unsigned char *r, unsigned char *g,
                                   unsigned char *b) {
  if (s == nullptr || r == nullptr || g == nullptr || b == nullptr) return -1;
  // Mirrors the triple-band query: contrast without a selection counts as triple, so the first
  // three bands are reported.
  if (s->bands == nullptr && own_contrast(s)) {
    *r = 0;
    *g = 1;
    *b = 2;
    return 0;
  }
  if (s->bands == nullptr || s->bands->kind != HV2_BAND_SELECTION_TRIPLE) return -1;
  *r = s->bands->red;
  *g = s->bands->green;
  *b = s->bands->blue;
  return 0;
}

// Shared tail of the contrast getters; it checks both outputs before writing either, so a failure
// changes nothing.
static int contrast_out(unsigned char c, double g, unsigned char *code, double *gamma) {
  if (code == nullptr || gamma == nullptr) return -1;
  *code = c;
  *gamma = g;
  return 0;
}

int hv2_get_symbolizer_contrast_enhancement(const hv2_raster_symbolizer *s, unsigned char *code, double *gamma) {
  return s ? contrast_out(s->contrast, s->gamma, code, gamma) : -1;
}

int hv2_get_symbolizer_red_band_contrast_enhancement(const hv2_raster_symbolizer *s, unsigned char *code,
                                                     double *gamma) {
  // The colour contrast fields are filled for a triple selection alone; in a mono one they are
  // just zeros.
  if (s == nullptr || s->bands == nullptr || s->bands->kind != HV2_BAND_SELECTION_TRIPLE) return -1;
  return contrast_out(s->bands->red_contrast, s->bands->red_gamma, code, gamma);
}

int hv2_get_symbolizer_green_band_contrast_enhancement(const hv2_raster_symbolizer *s, unsigned char *code,
                                                       double *gamma) {
  if (s == nullptr || s->bands == nullptr || s->bands->kind != HV2_BAND_SELECTION_TRIPLE) return -1;
  return contrast_out(s->bands->green_contrast, s->bands->green_gamma, code, gamma);
}

int hv2_get_symbolizer_blue_band_contrast_enhancement(const hv2_raster_symbolizer *s, unsigned char *code,
                                                      double *gamma) {
  if (s == nullptr || s->bands == nullptr || s->bands->kind != HV2_BAND_SELECTION_TRIPLE) return -1;
  return contrast_out(s->bands->blue_contrast, s->bands->blue_gamma, code, gamma);
}

int hv2_get_symbolizer_gray_band_contrast_enhancement(const hv2_raster_symbolizer *s, unsigned char *code,
                                                      double *gamma) {
  // The reverse of the colour getters: gray settings exist for a mono selection alone.
  if (s == nullptr || s->bands == nullptr || s->bands->kind != HV2_BAND_SELECTION_MONO) return -1;
  return contrast_out(s->bands->gray_contrast, s->bands->gray_gamma, code, gamma);
}

int hv2_has_symbolizer_shaded_relief(const hv2_raster_symbolizer *s, int *flag) {
  if (s == nullptr || flag == nullptr) return -1;
  *flag = s->shaded_relief;
  return 0;
}

int hv2_get_symbolizer_shaded_relief(const hv2_raster_symbolizer *s, int *brightness_only, double *relief_factor) {
  // Fails when shading is off, so a caller who needs to tell that from a bad argument asks
  // hv2_has_symbolizer_shaded_relief first.
  if (s == nullptr || !s->shaded_relief || brightness_only == nullptr || relief_factor == nullptr) return -1;
  *brightness_only = s->brightness_only;
  *relief_factor = s->relief_factor;
  return 0;
}

// A style without a colour map is no error here: the flag is 0 and the call returns 0.
int hv2_has_symbolizer_color_map_interpolated(const hv2_raster_symbolizer *s, int *flag) {
  if (s == nullptr || flag == nullptr) return -1;
  *flag = s->color_map != nullptr && !s->color_map->categorize;
  return 0;
}

int hv2_has_symbolizer_color_map_categorized(const hv2_raster_symbolizer *s, int *flag) {
  if (s == nullptr || flag == nullptr) return -1;
  *flag = s->color_map != nullptr && s->color_map->categorize;
  return 0;
}

// Works for both kinds of map and reports black when the document gave no valid fallback.
int hv2_get_symbolizer_color_map_fallback(const hv2_raster_symbolizer *s, unsigned char *r, unsigned char *g,
                                          unsigned char *b) {
  if (s == nullptr || s->color_map == nullptr || r == nullptr || g == nullptr || b == nullptr) return -1;
  *r = s->color_map->fallback[0];
  *g = s->color_map->fallback[1];
  *b = s->color_map->fallback[2];
  return 0;
}

int hv2_get_symbolizer_color_map_base(const hv2_raster_symbolizer *s, unsigned char *r, unsigned char *g,
                                      unsigned char *b) {
  // base has a meaning for categorized maps alone, so an interpolated map is refused.
  if (s == nullptr || s->color_map == nullptr || !s->color_map->categorize || r == nullptr || g == nullptr ||
      b == nullptr)
    return -1;
  *r = s->color_map->base[0];
  *g = s->color_map->base[1];
  *b = s->color_map->base[2];
  return 0;
}

// Walks the whole list. A map without points counts 0, while a style without a map returns -1.
int hv2_get_symbolizer_color_map_count(const hv2_raster_symbolizer *s, int *count) {
  if (s == nullptr || s->color_map == nullptr || count == nullptr) return -1;
  int n = 0;
  for (const hv2_color_map_point *p = s->color_map->first; p != nullptr; p = p->next) n++;
  *count = n;
  return 0;
}

// index starts at 0 and follows document order. The walk restarts from the first point on each
// call, so reading a long map entry by entry costs quadratic time.
int hv2_get_symbolizer_color_map_entry(const hv2_raster_symbolizer *s, int index, double *value, unsigned char *r,
                                       unsigned char *g, unsigned char *b) {
  if (s == nullptr || s->color_map == nullptr || index < 0 || value == nullptr || r == nullptr || g == nullptr ||
      b == nullptr)
    return -1;
  const hv2_color_map_point *p = s->color_map->first;
  for (int i = 0; p != nullptr && i < index; i++) p = p->next;
  // Reached with null when index is at or past the count; the outputs are then untouched.
  if (p == nullptr) return -1;
  *value = p->value;
  *r = p->red;
  *g = p->green;
  *b = p->blue;
  return 0;
}

}  // extern "C"
