// GetCapabilities read in one streaming pass: libxml2's push parser hands the elements to a
// small state machine that fills the catalogue as it goes, so no document tree and no cleaned
// copy of the text are ever made. The texts it keeps are those a cleaned document's tree would
// give: an element's text is its first child when that is text (CDATA included), without the
// blanks at either end. Memory is bounded: the catalogue may take at most
// kBudgetFactor times the document's size plus kBudgetAllowance bytes, and at most kMaxLayers
// layers and kMaxListEntries entries of each kind of list; a document past a bound is refused
// with a reason that names it.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "halvane/wms/wms_internal.h"

namespace {

using hv2wms::kCapabilitiesBudgetAllowance;
using hv2wms::kCapabilitiesBudgetFactor;
using hv2wms::kCapabilitiesMaxLayers;
using hv2wms::kCapabilitiesMaxListEntries;

enum class Kind {
  root,
  service,
  contact,
  contact_person,
  contact_address,
  capability,
  request,
  get_map,
  get_feature_info,
  get_tile_service,
  dcp_type,
  http,
  method,
  layer,
  geographic_box,
  style,
  text,
  skip,
};

// What the text of a text element becomes when the element ends.
enum class Use { field, positive_int, number, map_format, info_format, layer_crs };

struct Frame {
  explicit Frame(Kind k) : kind(k) {}
  Kind kind;
  // Where the element's content goes: the layer, the style, the request's addresses, ...
  hv2_wms_layer *layer = nullptr;
  hv2_wms_style *style = nullptr;
  char **get = nullptr;
  char **post = nullptr;
  char **target = nullptr;  // a method's address, or a text field
  int *int_target = nullptr;
  double *number_target = nullptr;
  Use use = Use::field;
  // The element's first child, while it is text.
  std::string text;
  bool text_open = true;
  bool has_text = false;
};

struct Reader {
  hv2_wms_catalog *catalog = nullptr;
  std::vector<Frame> stack;
  size_t budget = 0;
  size_t used = 0;
  size_t layers = 0, crs_entries = 0, styles = 0, boxes = 0, formats = 0;
  std::string refusal;  // set when a bound (or the abort check) stops the parse
  hv2wms::CapabilitiesFailure stopped = hv2wms::CapabilitiesFailure::none;  // which of them
  bool no_memory = false;
  std::string root;  // the root element's local name
  xmlParserCtxtPtr ctxt = nullptr;
  std::string first_error;

  void Stop(const std::string &why, hv2wms::CapabilitiesFailure kind = hv2wms::CapabilitiesFailure::refused) {
    if (refusal.empty() && !no_memory) {
      refusal = why;
      stopped = kind;
    }
    xmlStopParser(ctxt);
  }
  bool Spend(size_t bytes) {
    used += bytes;
    if (used <= budget) return true;
    Stop("the capabilities document is refused: its catalogue would need more than " +
         std::to_string(kCapabilitiesBudgetFactor) + " times the document's size plus " +
         std::to_string(kCapabilitiesBudgetAllowance >> 20) + " MiB of memory");
    return false;
  }
  bool Count(size_t *counter, size_t bound, const char *what) {
    if (++*counter <= bound) return true;
    Stop("the capabilities document is refused: it holds more than " + std::to_string(bound) + " " + what);
    return false;
  }
  // A copy of a text the catalogue keeps, counted against the budget.
  char *Keep(const char *text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    if (!Spend(n + 1 + 16)) return nullptr;
    char *copy = hv2wms::dup_text(text);
    if (copy == nullptr) throw std::bad_alloc();
    return copy;
  }
  void Replace(char **field, const char *text) {
    if (text == nullptr) return;
    char *copy = Keep(text);
    if (copy == nullptr) return;
    std::free(*field);
    *field = copy;
  }
};

bool same(const xmlChar *name, const char *text) {
  return std::strcmp(reinterpret_cast<const char *>(name), text) == 0;
}

void put_utf8(std::string *out, unsigned long c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// An attribute value as the tree holds it. Without entity substitution libxml2 hands SAX2 a
// value that still spells its references ("&#38;" for an escaped '&'); character references
// and the predefined entities are decoded here, anything else stays as written.
void decode_value(const xmlChar *begin, const xmlChar *end, std::string *value) {
  const char *p = reinterpret_cast<const char *>(begin), *e = reinterpret_cast<const char *>(end);
  value->clear();
  if (std::memchr(p, '&', static_cast<size_t>(e - p)) == nullptr) {
    value->assign(p, static_cast<size_t>(e - p));
    return;
  }
  while (p < e) {
    if (*p != '&') {
      value->push_back(*p++);
      continue;
    }
    const char *semi = static_cast<const char *>(std::memchr(p, ';', static_cast<size_t>(e - p)));
    const std::string ref = semi ? std::string(p + 1, static_cast<size_t>(semi - p - 1)) : std::string();
    unsigned long code = 0;
    bool decoded = false;
    if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      decoded = ref.size() > (hex ? 2u : 1u) && ref.size() < 12;
      for (size_t i = hex ? 2 : 1; decoded && i < ref.size(); i++) {
        const char ch = ref[i];
        int d = -1;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        if (d < 0) decoded = false;
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d < 0 ? 0 : d);
      }
      if (code == 0 || code > 0x10FFFF) decoded = false;
    } else if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") {
      code = ref == "amp" ? '&' : ref == "lt" ? '<' : ref == "gt" ? '>' : ref == "quot" ? '"' : '\'';
      decoded = true;
    }
    if (!decoded) {
      value->push_back(*p++);
      continue;
    }
    put_utf8(value, code);
    p = semi + 1;
  }
}

// The value of an attribute by local name (SAX2 hands them as five pointers each).
bool attribute(const xmlChar **attributes, int count, const char *name, std::string *value) {
  bool found = false;
  for (int i = 0; i < count; i++) {
    const xmlChar **a = attributes + i * 5;
    if (!same(a[0], name)) continue;
    decode_value(a[3], a[4], value);
    found = true;  // the later one wins, as in the tree
  }
  return found && !value->empty();  // a value without text gives nothing
}

Frame text_frame(char **target) {
  Frame f{Kind::text};
  f.target = target;
  return f;
}

Frame number_frame(double *target) {
  Frame f{Kind::text};
  f.use = Use::number;
  f.number_target = target;
  return f;
}

// The frame of a child element named `name` under `parent`.
Frame child_frame(Reader &r, Frame &parent, const xmlChar *name, const xmlChar **attributes, int count) {
  hv2_wms_catalog *c = r.catalog;
  std::string value;
  switch (parent.kind) {
    case Kind::root:
      if (same(name, "Service")) return Frame(Kind::service);
      if (same(name, "Capability")) return Frame(Kind::capability);
      break;
    case Kind::service:
      if (same(name, "Name")) return text_frame(&c->name);
      if (same(name, "Title")) return text_frame(&c->title);
      if (same(name, "Abstract")) return text_frame(&c->abstract);
      if (same(name, "Fees")) return text_frame(&c->fees);
      if (same(name, "AccessConstraints")) return text_frame(&c->access_constraints);
      if (same(name, "LayerLimit") || same(name, "MaxWidth") || same(name, "MaxHeight")) {
        Frame f{Kind::text};
        f.use = Use::positive_int;
        f.int_target = same(name, "LayerLimit") ? &c->layer_limit
                       : same(name, "MaxWidth") ? &c->max_width
                                                : &c->max_height;
        return f;
      }
      if (same(name, "ContactInformation")) return Frame(Kind::contact);
      break;
    case Kind::contact:
      if (same(name, "ContactPersonPrimary")) return Frame(Kind::contact_person);
      if (same(name, "ContactPosition")) return text_frame(&c->contact_position);
      if (same(name, "ContactAddress")) return Frame(Kind::contact_address);
      if (same(name, "ContactVoiceTelephone")) return text_frame(&c->voice_telephone);
      if (same(name, "ContactFacsimileTelephone")) return text_frame(&c->fax_telephone);
      if (same(name, "ContactElectronicMailAddress")) return text_frame(&c->email_address);
      break;
    case Kind::contact_person:
      if (same(name, "ContactPerson")) return text_frame(&c->contact_person);
      if (same(name, "ContactOrganization")) return text_frame(&c->contact_organization);
      break;
    case Kind::contact_address:
      if (same(name, "Address")) return text_frame(&c->postal_address);
      if (same(name, "City")) return text_frame(&c->city);
      if (same(name, "StateOrProvince")) return text_frame(&c->state_province);
      if (same(name, "PostCode")) return text_frame(&c->post_code);
      if (same(name, "Country")) return text_frame(&c->country);
      break;
    case Kind::capability:
      if (same(name, "Request")) return Frame(Kind::request);
      if (same(name, "Layer")) break;  // handled below with the layers
      return Frame(Kind::skip);
    case Kind::request:
      if (same(name, "GetMap")) return Frame(Kind::get_map);
      if (same(name, "GetFeatureInfo")) return Frame(Kind::get_feature_info);
      if (same(name, "GetTileService")) return Frame(Kind::get_tile_service);
      break;
    case Kind::get_map:
    case Kind::get_feature_info:
    case Kind::get_tile_service:
      if (same(name, "DCPType")) {
        Frame f{Kind::dcp_type};
        f.get = parent.kind == Kind::get_map            ? &c->get_map_get
                : parent.kind == Kind::get_feature_info ? &c->get_feature_info_get
                                                        : &c->get_tile_service_get;
        f.post = parent.kind == Kind::get_map            ? &c->get_map_post
                 : parent.kind == Kind::get_feature_info ? &c->get_feature_info_post
                                                         : &c->get_tile_service_post;
        return f;
      }
      if (same(name, "Format") && parent.kind != Kind::get_tile_service) {
        Frame f{Kind::text};
        f.use = parent.kind == Kind::get_map ? Use::map_format : Use::info_format;
        return f;
      }
      break;
    case Kind::dcp_type:
      if (same(name, "HTTP")) {
        Frame f{Kind::http};
        f.get = parent.get;
        f.post = parent.post;
        return f;
      }
      break;
    case Kind::http:
      if (same(name, "Get") || same(name, "Post")) {
        Frame f{Kind::method};
        f.target = same(name, "Get") ? parent.get : parent.post;
        return f;
      }
      break;
    case Kind::method:
      if (same(name, "OnlineResource") && attribute(attributes, count, "href", &value))
        r.Replace(parent.target, value.c_str());
      break;
    case Kind::layer: {
      hv2_wms_layer *l = parent.layer;
      if (same(name, "Name")) return text_frame(&l->name);
      if (same(name, "Title")) return text_frame(&l->title);
      if (same(name, "Abstract")) return text_frame(&l->abstract);
      if (same(name, "CRS") || same(name, "SRS")) {
        Frame f{Kind::text};
        f.use = Use::layer_crs;
        f.layer = l;
        return f;
      }
      if (same(name, "EX_GeographicBoundingBox")) {
        Frame f{Kind::geographic_box};
        f.layer = l;
        return f;
      }
      if (same(name, "LatLonBoundingBox")) {
        if (attribute(attributes, count, "minx", &value)) l->geo_west = hv2wms::read_double(value.c_str());
        if (attribute(attributes, count, "maxx", &value)) l->geo_east = hv2wms::read_double(value.c_str());
        if (attribute(attributes, count, "miny", &value)) l->geo_south = hv2wms::read_double(value.c_str());
        if (attribute(attributes, count, "maxy", &value)) l->geo_north = hv2wms::read_double(value.c_str());
        break;
      }
      if (same(name, "BoundingBox")) {
        // The later of the CRS and SRS attributes wins.
        std::string crs;
        bool found = false;
        for (int i = 0; i < count; i++) {
          const xmlChar **a = attributes + i * 5;
          if (!same(a[0], "CRS") && !same(a[0], "SRS")) continue;
          decode_value(a[3], a[4], &crs);
          found = true;
        }
        if (!found || crs.empty()) break;
        if (!r.Count(&r.boxes, kCapabilitiesMaxListEntries, "bounding boxes") || !r.Spend(sizeof(hv2_wms_bbox))) break;
        hv2_wms_bbox b{r.Keep(crs.c_str()), DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
        if (b.crs == nullptr) break;
        if (attribute(attributes, count, "minx", &value)) b.minx = hv2wms::read_double(value.c_str());
        if (attribute(attributes, count, "miny", &value)) b.miny = hv2wms::read_double(value.c_str());
        if (attribute(attributes, count, "maxx", &value)) b.maxx = hv2wms::read_double(value.c_str());
        if (attribute(attributes, count, "maxy", &value)) b.maxy = hv2wms::read_double(value.c_str());
        try {
          l->bboxes.push_back(b);
        } catch (...) {
          std::free(b.crs);
          throw;
        }
        break;
      }
      if (same(name, "Style")) {
        if (!r.Count(&r.styles, kCapabilitiesMaxListEntries, "styles") || !r.Spend(sizeof(hv2_wms_style) + 8)) break;
        l->styles.push_back(hv2_wms_style{nullptr, nullptr, nullptr});
        Frame f{Kind::style};
        f.layer = l;
        f.style = &l->styles.back();
        return f;
      }
      if (same(name, "MinScaleDenominator")) return number_frame(&l->min_scale);
      if (same(name, "MaxScaleDenominator")) return number_frame(&l->max_scale);
      if (same(name, "Layer")) break;
      return Frame(Kind::skip);
    }
    case Kind::geographic_box: {
      hv2_wms_layer *l = parent.layer;
      if (same(name, "westBoundLongitude")) return number_frame(&l->geo_west);
      if (same(name, "eastBoundLongitude")) return number_frame(&l->geo_east);
      if (same(name, "southBoundLatitude")) return number_frame(&l->geo_south);
      if (same(name, "northBoundLatitude")) return number_frame(&l->geo_north);
      break;
    }
    case Kind::style: {
      // The style is found again by its place: the layer's list may have moved since.
      hv2_wms_style *st = &parent.layer->styles.back();
      if (same(name, "Name")) return text_frame(&st->name);
      if (same(name, "Title")) return text_frame(&st->title);
      if (same(name, "Abstract")) return text_frame(&st->abstract);
      break;
    }
    case Kind::text:
    case Kind::skip: break;
  }
  if (same(name, "Layer") && (parent.kind == Kind::capability || parent.kind == Kind::layer)) {
    if (!r.Count(&r.layers, kCapabilitiesMaxLayers, "layers") || !r.Spend(sizeof(hv2_wms_layer) + 16))
      return Frame(Kind::skip);
    auto owned = std::make_unique<hv2_wms_layer>();
    hv2_wms_layer *l = owned.get();
    l->parent = parent.kind == Kind::layer ? parent.layer : nullptr;
    if (l->parent != nullptr)
      l->parent->children.push_back(l);
    else
      c->layers.push_back(l);
    owned.release();
    if (attribute(attributes, count, "queryable", &value)) l->queryable = hv2wms::read_int(value.c_str());
    if (attribute(attributes, count, "opaque", &value)) l->opaque = hv2wms::read_int(value.c_str());
    Frame f{Kind::layer};
    f.layer = l;
    return f;
  }
  return Frame(Kind::skip);
}

// The element's text as the cleaned tree gives it: blanks at both ends dropped; none when empty.
const char *trimmed(std::string &text) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) b++;
  while (e > b && blank(text[e - 1])) e--;
  if (b == e) return nullptr;
  text.erase(e);
  text.erase(0, b);
  return text.c_str();
}

void end_text(Reader &r, Frame &f) {
  const char *t = trimmed(f.text);
  if (t == nullptr) return;
  hv2_wms_catalog *c = r.catalog;
  switch (f.use) {
    case Use::field: r.Replace(f.target, t); break;
    case Use::positive_int: {
      const int v = hv2wms::read_int(t);
      if (v > 0) *f.int_target = v;
      break;
    }
    case Use::number: *f.number_target = hv2wms::read_double(t); break;
    case Use::map_format: {
      if (!r.Count(&r.formats, kCapabilitiesMaxListEntries, "formats") || !r.Spend(sizeof(hv2_wms_format_entry))) break;
      char *mime = r.Keep(t);
      if (mime == nullptr) break;
      try {
        c->formats.push_back({hv2wms::format_code(t), mime});
      } catch (...) {
        std::free(mime);
        throw;
      }
      break;
    }
    case Use::info_format:
      if (!c->gml_mime_type && (!std::strcmp(t, "text/gml") || !std::strcmp(t, "application/vnd.ogc.gml") ||
                                !std::strcmp(t, "application/vnd.ogc.gml/3.1.1")))
        r.Replace(&c->gml_mime_type, t);
      if (!std::strcmp(t, "text/xml")) r.Replace(&c->xml_mime_type, t);
      break;
    case Use::layer_crs: {
      if (!r.Count(&r.crs_entries, kCapabilitiesMaxListEntries, "reference-system entries") || !r.Spend(sizeof(char *)))
        break;
      char *name = r.Keep(t);
      if (name == nullptr) break;
      try {
        f.layer->crs.push_back(name);
      } catch (...) {
        std::free(name);
        throw;
      }
      break;
    }
  }
}

Reader &reader_of(void *ctx) { return *static_cast<Reader *>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// A child or anything but text ends the first child's text.
void close_text(Reader &r) {
  if (!r.stack.empty()) r.stack.back().text_open = false;
}

template <typename Body>
void guarded(Reader &r, Body &&body) {
  if (!r.refusal.empty() || r.no_memory) return;
  try {
    body();
  } catch (...) {
    r.no_memory = true;
    xmlStopParser(r.ctxt);
  }
}

void on_start(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int, const xmlChar **, int count,
              int, const xmlChar **attributes) {
  Reader &r = reader_of(ctx);
  guarded(r, [&] {
    if (r.stack.empty()) {
      r.root = reinterpret_cast<const char *>(localname);
      std::string version;
      if (attribute(attributes, count, "version", &version)) r.Replace(&r.catalog->version, version.c_str());
      r.stack.push_back(Frame(Kind::root));
      return;
    }
    close_text(r);
    Frame &parent = r.stack.back();
    if (parent.kind == Kind::skip || parent.kind == Kind::text) {
      r.stack.push_back(Frame(Kind::skip));
      return;
    }
    Frame f = child_frame(r, parent, localname, attributes, count);
    r.stack.push_back(std::move(f));
  });
}

void on_end(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
  Reader &r = reader_of(ctx);
  guarded(r, [&] {
    if (r.stack.empty()) return;
    Frame &f = r.stack.back();
    if (f.kind == Kind::text && f.has_text) end_text(r, f);
    r.stack.pop_back();
    close_text(r);
  });
}

void on_text(void *ctx, const xmlChar *bytes, int length) {
  Reader &r = reader_of(ctx);
  guarded(r, [&] {
    if (r.stack.empty()) return;
    Frame &f = r.stack.back();
    if (f.kind != Kind::text || !f.text_open) return;
    // A text field longer than the budget allows cannot be kept anyway.
    if (f.text.size() + static_cast<size_t>(length) > r.budget) {
      r.Spend(f.text.size() + static_cast<size_t>(length));
      return;
    }
    f.text.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
    f.has_text = true;
  });
}

void on_other(void *ctx, const xmlChar *, const xmlChar *) { close_text(reader_of(ctx)); }
void on_comment(void *ctx, const xmlChar *) { close_text(reader_of(ctx)); }
void on_reference(void *ctx, const xmlChar *) { close_text(reader_of(ctx)); }

// The reader of this thread's parse, for libxml2's error handler.
thread_local Reader *current_reader = nullptr;

void on_error(void *, xmlError *error) {
  Reader *r = current_reader;
  if (r == nullptr || error == nullptr || !r->first_error.empty() || error->level < XML_ERR_ERROR) return;
  r->first_error = error->message != nullptr ? error->message : "";
  if (r->first_error.empty()) r->first_error = "error " + std::to_string(error->code);
  if (error->line > 0) r->first_error += " (line " + std::to_string(error->line) + ")";
}

// libxml2's messages that bypass the structured handler (those of its SAX2 helpers) go to the
// reason as well, never to standard error.
void on_generic_error(void *, const char *format, ...) {
  Reader *r = current_reader;
  if (r == nullptr || !r->first_error.empty() || format == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  r->first_error = text;
}

// Printable, one line, at most 500 bytes.
std::string one_line(const std::string &text) {
  std::string m;
  for (const char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (m.size() >= 500) break;
    if (u == '\n' || u == '\r' || u == '\t') {
      if (!m.empty() && m.back() != ' ') m += ' ';
    } else if (u >= 0x20 && u < 0x7f) {
      m += ch;
    }
  }
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

}  // namespace

hv2_wms_catalog *hv2wms::read_capabilities(const char *bytes, size_t length, std::string *reason, std::string *root,
                                           const hv2_wms_request_options *options, CapabilitiesFailure *failure) {
  std::string ignored;
  if (reason == nullptr) reason = &ignored;
  CapabilitiesFailure unused = CapabilitiesFailure::none;
  if (failure == nullptr) failure = &unused;
  *failure = CapabilitiesFailure::none;
  // Every way out without a catalogue says which it was, beside its reason.
  const auto fail = [reason, failure](CapabilitiesFailure kind, std::string why) -> hv2_wms_catalog * {
    *failure = kind;
    *reason = std::move(why);
    return nullptr;
  };
  constexpr const char *kNoMemory = "out of memory while reading the capabilities";
  if (bytes == nullptr || length == 0) return fail(CapabilitiesFailure::empty, "the GetCapabilities answer is empty");
  // A UTF-16 byte-order mark in front of 8-bit text (seen from real servers) would make
  // libxml2 read the whole document as UTF-16; such a mark is dropped.
  const auto *u = reinterpret_cast<const unsigned char *>(bytes);
  if (length >= 4 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF)) && u[2] == '<' && u[3] != 0) {
    bytes += 2;
    length -= 2;
  }
  Reader r;
  std::unique_ptr<hv2_wms_catalog> catalog;
  try {
    catalog = std::make_unique<hv2_wms_catalog>();
    r.stack.reserve(64);
  } catch (...) {
    return fail(CapabilitiesFailure::no_memory, kNoMemory);
  }
  r.catalog = catalog.get();
  r.budget = length > (SIZE_MAX - kCapabilitiesBudgetAllowance) / kCapabilitiesBudgetFactor
                 ? SIZE_MAX
                 : length * kCapabilitiesBudgetFactor + kCapabilitiesBudgetAllowance;
  // libxml2's own handlers for the document type (entity declarations and lookups); the
  // elements and texts are ours, so no tree is built.
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;
  sax.ignorableWhitespace = on_text;
  sax.comment = on_comment;
  sax.processingInstruction = on_other;
  sax.reference = on_reference;
  sax.serror = on_error;
  // Chunks of the document are handed over one at a time: libxml2 keeps only the part it has
  // not yet read, never a copy of the whole.
  constexpr size_t kChunk = 1 << 20;
  const size_t first = length < 4 ? length : 4;
  r.ctxt = xmlCreatePushParserCtxt(&sax, nullptr, bytes, static_cast<int>(first), "GetCapabilities.xml");
  if (r.ctxt == nullptr) return fail(CapabilitiesFailure::no_memory, kNoMemory);
  r.ctxt->_private = &r;  // the callbacks get the context (its user data) and find the reader
  // Nothing a document names is fetched: no network, no external DTD, entities stay references.
  xmlCtxtUseOptions(r.ctxt, XML_PARSE_NONET);
  Reader *outer = current_reader;
  current_reader = &r;
  // libxml2 keeps its generic handler per thread: this parse's, restored after it.
  void *outer_context = xmlGenericErrorContext;
  xmlGenericErrorFunc outer_handler = xmlGenericError;
  xmlSetGenericErrorFunc(nullptr, on_generic_error);
  size_t at = first;
  int rc = 0;
  const auto aborted = [options] {
    return options != nullptr && options->abort != nullptr && options->abort(options->abort_context) != 0;
  };
  while (rc == 0 && r.refusal.empty() && !r.no_memory) {
    // The caller's abort check is read between chunks (a few milliseconds of parsing each).
    if (aborted()) {
      r.Stop("the request was aborted", CapabilitiesFailure::aborted);
      break;
    }
    const size_t n = length - at < kChunk ? length - at : kChunk;
    const bool last = at + n == length;
    rc = xmlParseChunk(r.ctxt, bytes + at, static_cast<int>(n), last ? 1 : 0);
    at += n;
    if (last) break;
  }
  const bool well_formed = r.ctxt->wellFormed != 0 && rc == 0;
  const int errno_code = r.ctxt->errNo;
  if (r.ctxt->myDoc != nullptr) xmlFreeDoc(r.ctxt->myDoc);  // only its document type
  r.ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(r.ctxt);
  xmlSetGenericErrorFunc(outer_context, outer_handler);
  current_reader = outer;
  if (root != nullptr) *root = r.root;
  if (!r.refusal.empty()) return fail(r.stopped, r.refusal);
  if (r.no_memory || errno_code == XML_ERR_NO_MEMORY) return fail(CapabilitiesFailure::no_memory, kNoMemory);
  if (!well_formed)
    return fail(CapabilitiesFailure::malformed,
                "XML parsing error: " +
                    one_line(r.first_error.empty() ? "error " + std::to_string(errno_code) : r.first_error));
  try {
    if (!hv2wms::finish_catalog(catalog.get(), options))
      return fail(CapabilitiesFailure::aborted, "the request was aborted");
  } catch (...) {
    return fail(CapabilitiesFailure::no_memory, kNoMemory);
  }
  return catalog.release();
}
