// Group styles (the named layers of an SLD document) and resolved groups.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

#include "halvane/coverage/store/coverage_internal.h"

struct hv2_resolved_group_layer {
  int kind;
  char *coverage_name;
  hv2_coverage *coverage;
  char *style_name;
  hv2_coverage_style *style;
  hv2_raster_statistics *stats;
};

struct hv2_resolved_group {
  int count;
  hv2_resolved_group_layer *entries;
};

namespace {

using hv2cov::is_element;

char *copy_text(const char *text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char *out = static_cast<char *>(std::malloc(n));
  if (out != nullptr) std::memcpy(out, text, n);
  return out;
}

// The last text with content of every child element named name (NULL when none).
const char *last_text_of(const xmlNode *parent, const char *name) {
  const char *found = nullptr;
  for (const xmlNode *c = parent->children; c != nullptr; c = c->next) {
    if (!is_element(c, name)) continue;
    for (const xmlNode *t = c->children; t != nullptr; t = t->next)
      if (t->type == XML_TEXT_NODE && t->content != nullptr && t->content[0] != '\0')
        found = reinterpret_cast<const char *>(t->content);
  }
  return found;
}

bool parse_layers(const xmlNode *sld, hv2_group_style *style) {
  for (const xmlNode *nl = sld->children; nl != nullptr; nl = nl->next) {
    if (!is_element(nl, "NamedLayer")) continue;
    const char *layer = last_text_of(nl, "Name");
    const char *style_name = nullptr;
    for (const xmlNode *ns = nl->children; ns != nullptr; ns = ns->next)
      if (is_element(ns, "NamedStyle")) {
        const char *s = last_text_of(ns, "Name");
        if (s != nullptr) style_name = s;
      }
    if (layer == nullptr) continue;
    auto *l = static_cast<hv2_group_style_layer *>(std::calloc(1, sizeof(hv2_group_style_layer)));
    if (l == nullptr) return false;
    l->layer_name = copy_text(layer);
    l->style_name = copy_text(style_name);
    if (style->last == nullptr)
      style->first = l;
    else
      style->last->next = l;
    style->last = l;
    if (l->layer_name == nullptr || (style_name != nullptr && l->style_name == nullptr)) return false;
  }
  return style->first != nullptr;
}

const hv2_group_style_layer *layer_at(const hv2_group_style *s, int index) {
  if (s == nullptr || index < 0) return nullptr;
  const hv2_group_style_layer *l = s->first;
  for (int i = 0; l != nullptr && i < index; i++) l = l->next;
  return l;
}

void clear_entry(hv2_resolved_group_layer *e) {
  std::free(e->coverage_name);
  std::free(e->style_name);
  hv2_destroy_coverage(e->coverage);
  hv2_destroy_coverage_style(e->style);
  hv2_destroy_raster_statistics(e->stats);
  std::memset(e, 0, sizeof(*e));
}

}  // namespace

extern "C" {

void hv2_destroy_group_style(hv2_group_style *style) {
  if (style == nullptr) return;
  hv2_group_style_layer *l = style->first;
  while (l != nullptr) {
    hv2_group_style_layer *next = l->next;
    std::free(l->layer_name);
    std::free(l->style_name);
    std::free(l);
    l = next;
  }
  std::free(style->name);
  std::free(style->title);
  std::free(style->abstract);
  std::free(style);
}

hv2_group_style *hv2_create_group_style(char *name, char *title, char *abstract, char *xml) {
  auto *style = name ? static_cast<hv2_group_style *>(std::calloc(1, sizeof(hv2_group_style))) : nullptr;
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
  xmlDoc *doc = hv2cov::parse_style_document(xml);
  std::free(xml);
  bool ok = false;
  if (doc != nullptr) {
    const xmlNode *sld = xmlDocGetRootElement(doc);
    while (sld != nullptr && !is_element(sld, "StyledLayerDescriptor")) sld = sld->next;
    ok = sld != nullptr && parse_layers(sld, style);
    xmlFreeDoc(doc);
  }
  if (!ok) {
    hv2_destroy_group_style(style);
    return nullptr;
  }
  return style;
}

const char *hv2_get_group_style_name(const hv2_group_style *s) { return s ? s->name : nullptr; }
const char *hv2_get_group_style_title(const hv2_group_style *s) { return s ? s->title : nullptr; }
const char *hv2_get_group_style_abstract(const hv2_group_style *s) { return s ? s->abstract : nullptr; }

int hv2_is_valid_group_style(const hv2_group_style *s, int *valid) {
  if (s == nullptr || valid == nullptr) return -1;
  *valid = s->valid;
  return 0;
}

int hv2_get_group_style_count(const hv2_group_style *s, int *count) {
  if (s == nullptr || count == nullptr) return -1;
  int n = 0;
  for (const hv2_group_style_layer *l = s->first; l != nullptr; l = l->next) n++;
  *count = n;
  return 0;
}

const char *hv2_get_group_style_layer_name(const hv2_group_style *s, int index) {
  const hv2_group_style_layer *l = layer_at(s, index);
  return l ? l->layer_name : nullptr;
}

const char *hv2_get_group_style_layer_style(const hv2_group_style *s, int index) {
  const hv2_group_style_layer *l = layer_at(s, index);
  return l ? l->style_name : nullptr;
}

int hv2_is_valid_group_style_layer(const hv2_group_style *s, int index, int *valid) {
  const hv2_group_style_layer *l = layer_at(s, index);
  if (l == nullptr || valid == nullptr) return -1;
  *valid = l->layer_valid;
  return 0;
}

int hv2_is_valid_group_style_layer_style(const hv2_group_style *s, int index, int *valid) {
  const hv2_group_style_layer *l = layer_at(s, index);
  if (l == nullptr || valid == nullptr) return -1;
  *valid = l->style_valid;
  return 0;
}

hv2_resolved_group *hv2_create_resolved_group(int count) {
  if (count <= 0) return nullptr;
  auto *g = static_cast<hv2_resolved_group *>(std::malloc(sizeof(hv2_resolved_group)));
  if (g == nullptr) return nullptr;
  g->entries = static_cast<hv2_resolved_group_layer *>(
      std::calloc(static_cast<size_t>(count), sizeof(hv2_resolved_group_layer)));
  if (g->entries == nullptr) {
    std::free(g);
    return nullptr;
  }
  g->count = count;
  return g;
}

int hv2_set_resolved_group_layer(hv2_resolved_group *g, int index, const char *coverage_name, hv2_coverage *coverage,
                                 const char *style_name, hv2_coverage_style *style, hv2_raster_statistics *stats) {
  if (g == nullptr || index < 0 || index >= g->count) return -1;
  char *cn = copy_text(coverage_name), *sn = copy_text(style_name);
  if ((coverage_name && cn == nullptr) || (style_name && sn == nullptr)) {
    std::free(cn);
    std::free(sn);
    return -1;
  }
  hv2_resolved_group_layer *e = &g->entries[index];
  clear_entry(e);
  e->kind = HV2_RESOLVED_LAYER_RASTER;
  e->coverage_name = cn;
  e->coverage = coverage;
  e->style_name = sn;
  e->style = style;
  e->stats = stats;
  return 0;
}

int hv2_is_valid_resolved_group(const hv2_resolved_group *g, int *valid) {
  if (g == nullptr || valid == nullptr) return -1;
  *valid = 1;
  for (int i = 0; i < g->count; i++) {
    const hv2_resolved_group_layer &e = g->entries[i];
    bool complete = e.kind == HV2_RESOLVED_LAYER_RASTER && e.coverage_name && e.coverage && e.style_name && e.stats;
    if (complete && (e.coverage->pixel_type == HV2_PIXEL_DATAGRID || e.coverage->pixel_type == HV2_PIXEL_MULTIBAND))
      complete = e.style != nullptr;
    if (!complete) *valid = 0;
  }
  return 0;
}

hv2_resolved_group *hv2_resolve_group_style(sqlite3 *handle, const hv2_group_style *style) {
  int valid = 0, count = 0;
  if (handle == nullptr || hv2_is_valid_group_style(style, &valid) != 0 || !valid ||
      hv2_get_group_style_count(style, &count) != 0)
    return nullptr;
  hv2_resolved_group *group = hv2_create_resolved_group(count);
  if (group == nullptr) return nullptr;
  for (int i = 0; i < count; i++) {
    const char *name = hv2_get_group_style_layer_name(style, i);
    hv2_coverage *coverage = hv2_create_coverage_from_dbms(handle, name);
    const char *named = hv2_get_group_style_layer_style(style, i);
    const char *style_name = named != nullptr ? named : "default";
    // "default" in any case loads no style; a named one that is missing or does not parse is none.
    hv2_coverage_style *layer_style = sqlite3_stricmp(style_name, "default") != 0
                                          ? hv2_create_coverage_style_from_dbms(handle, name, style_name)
                                          : nullptr;
    hv2_raster_statistics *stats = hv2_create_raster_statistics_from_dbms(handle, name);
    bool no_memory = false;
    if (coverage != nullptr && layer_style == nullptr &&
        (coverage->pixel_type == HV2_PIXEL_DATAGRID || coverage->pixel_type == HV2_PIXEL_MULTIBAND)) {
      layer_style = hv2cov::default_layer_style();
      no_memory = layer_style == nullptr;
    }
    if (no_memory || hv2_set_resolved_group_layer(group, i, name, coverage, style_name, layer_style, stats) != 0) {
      hv2_destroy_coverage(coverage);
      hv2_destroy_coverage_style(layer_style);
      hv2_destroy_raster_statistics(stats);
      hv2_destroy_resolved_group(group);
      return nullptr;
    }
  }
  if (hv2_is_valid_resolved_group(group, &valid) != 0 || !valid) {
    hv2_destroy_resolved_group(group);
    return nullptr;
  }
  return group;
}

void hv2_destroy_resolved_group(hv2_resolved_group *g) {
  if (g == nullptr) return;
  for (int i = 0; i < g->count; i++) clear_entry(&g->entries[i]);
  std::free(g->entries);
  std::free(g);
}

}  // extern "C"
