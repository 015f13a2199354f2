/*
 * Carries an identify click from the feature requests to the table and the highlight shown for it.
 * IdentifyWorker runs an IdentifyJob on its own thread, and the answers wait in the job until
 * TakeLists hands them over. BuildIdentifyTable and CollectIdentifyItems then walk the same list
 * with the same numbering, so a link read by ParseIdentifyLink finds its geometry through
 * IdentifyList. That geometry still belongs to the feature list, which has to stay alive while
 * DrawHighlight may use it.
 */
#include "app/core/identify.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/core/map_stack.h"
#include "halvane/graphics/graphics.h"

namespace orvanta {

namespace {

// Latin-1 codes equal the first 256 Unicode code points, so two UTF-8 bytes are enough: 0xE9
// becomes 0xC3 0xA9.
void AppendLatin1(std::string &out, unsigned char byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  }
}

// Far outside any window but still an exact int: keeps the conversion defined for wild
// coordinates (a bad answer, a tiny ratio).
constexpr double kPixelLimit = 1.0e7;

int ToPixel(double value) {
  // NaN compares false with both limits and would reach the cast, whose result is undefined for
  // it.
  if (std::isnan(value)) return static_cast<int>(-kPixelLimit);
  if (value > kPixelLimit) value = kPixelLimit;
  if (value < -kPixelLimit) value = -kPixelLimit;
  return static_cast<int>(value);
}

struct Mapper {
  int height;
  double minx, miny, ratio;
  int Px(double x) const { return ToPixel((x - minx) / ratio); }
  // Map y grows upward and pixel rows grow downward, hence the subtraction: with height 100, miny
  // 0 and ratio 2, y = 50 lands on row 75.
  int Py(double y) const { return height - ToPixel((y - miny) / ratio); }
};

// Numbers stored per vertex. X and Y come first in each model, so AddVertices steps by this and
// ignores Z and M.
int Stride(int model) {
  switch (model) {
    case VESK_XYZ:
    case VESK_XYM: return 3;
    case VESK_XYZM: return 4;
    default: return 2;
  }
}

// One sub-path over the vertices, leaving out a vertex that lands on the pixel of the
// previous one taken.
void AddVertices(hv2_graphics_context *ctx, const Mapper &m, const double *coords, int points, int model) {
  if (coords == nullptr || points <= 0) return;
  const int k = Stride(model);
  int last_x = m.Px(coords[0]);
  int last_y = m.Py(coords[1]);
  hv2_move_to_point(ctx, last_x, last_y);
  for (int i = 1; i < points; ++i) {
    const int px = m.Px(coords[i * k]);
    const int py = m.Py(coords[i * k + 1]);
    // Compared with the last vertex kept, not the last one read, so a run of tiny steps still
    // draws a line once it leaves the pixel.
    if (px == last_x && py == last_y) continue;
    hv2_add_line_to_path(ctx, px, py);
    last_x = px;
    last_y = py;
  }
}

}  // namespace

std::string EscapeHtml(const char *text) {
  std::string out;
  if (text == nullptr) return out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
    switch (*p) {
      // Non-breaking, because HTML would otherwise merge a run of blanks into one.
      case ' ': out += "&nbsp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: AppendLatin1(out, *p); break;
    }
  }
  return out;
}

std::string BuildIdentifyTable(hv2_wms_feature_list *list, int layer_index, const std::string &label) {
  std::string html = "Layer: <b>";
  html += label;
  html += "</b><br><table border=\"\x01\">";
  const int count = hv2_get_wms_feature_count(list);
  for (int i = 0; i < count; ++i) {
    hv2_wms_feature *feature = hv2_get_wms_feature(list, i);
    const int attrs = hv2_get_wms_feature_attribute_count(feature);
    // The first feature alone supplies the header, while each row uses its own attribute count;
    // columns line up only if the features share one attribute order.
    if (i == 0) {
      html += "<tr>";
      for (int j = 0; j < attrs; ++j) {
        html += "<th bgcolor=\"#b0b0b0\">";
        html += EscapeHtml(hv2_get_wms_feature_attribute_name(feature, j));
        html += "</th>";
      }
      html += "</tr>";
    }
    html += "<tr>";
    for (int j = 0; j < attrs; ++j) {
      html += (i % 2 == 1) ? "<td bgcolor=\"#d0d0d0\">" : "<td>";
      if (hv2_get_wms_feature_attribute_geometry(feature, j) != nullptr) {
        // Layer 2, feature 0, attribute 3 gives "2_0_3". The numbers must be the ones
        // CollectIdentifyItems stores, or the link finds nothing.
        html += "<a href=\"" + std::to_string(layer_index) + "_" + std::to_string(i) + "_" + std::to_string(j) +
                "\">GEOMETRY</a>";
      } else {
        html += EscapeHtml(hv2_get_wms_feature_attribute_value(feature, j));
      }
      html += "</td>";
    }
    html += "</tr>";
  }
  html += "</table><br>";
  return html;
}

void IdentifyList::AddItem(int layer_index, int feature_index, int attribute_index, const veskGeomColl *geometry) {
  items_.push_back(IdentifyItem{layer_index, feature_index, attribute_index, geometry});
}

// All three numbers must match, and the first match wins. A link with a missing part carries -1,
// which no collected feature or attribute has, so it gives null.
const veskGeomColl *IdentifyList::FindGeometry(int layer_index, int feature_index, int attribute_index) const {
  for (const IdentifyItem &item : items_) {
    if (item.layer_index == layer_index && item.feature_index == feature_index &&
        item.attribute_index == attribute_index)
      return item.geometry;
  }
  return nullptr;
}

// Appends without clearing, so the answers of several layers can share one list. Only the pointer
// is stored: clear the items before destroying the feature list.
void CollectIdentifyItems(IdentifyList &items, int layer_index, hv2_wms_feature_list *list) {
  const int count = hv2_get_wms_feature_count(list);
  for (int i = 0; i < count; ++i) {
    hv2_wms_feature *feature = hv2_get_wms_feature(list, i);
    const int attrs = hv2_get_wms_feature_attribute_count(feature);
    for (int j = 0; j < attrs; ++j) {
      const veskGeomColl *geometry = hv2_get_wms_feature_attribute_geometry(feature, j);
      if (geometry != nullptr) items.AddItem(layer_index, i, j, geometry);
    }
  }
}

void ParseIdentifyLink(const char *href, int *layer_index, int *feature_index, int *attribute_index) {
  int values[3] = {-1, -1, -1};
  if (href != nullptr) {
    const char *start = href;
    int which = 0;
    for (const char *p = href;; ++p) {
      const bool digit = *p >= '0' && *p <= '9';
      if (digit) continue;
      // An empty run of digits leaves its slot at -1: "2__3" gives 2, -1, 3.
      if (p > start) {
        int v = -1;
        auto [ptr, ec] = std::from_chars(start, p, v);
        // from_chars reports a number beyond int as an error instead of wrapping it.
        values[which] = (ec == std::errc() && ptr == p) ? v : -1;
      }
      // The first two '_' close the layer and the feature index; anything else ends it all.
      if (*p == '_' && which < 2) {
        ++which;
        start = p + 1;
        continue;
      }
      break;
    }
  }
  *layer_index = values[0];
  *feature_index = values[1];
  *attribute_index = values[2];
}

PanelRect PlaceIdentifyPanel(int view_width, int view_height, int click_y) {
  const int h = view_height / 4;
  // With a height of 400 the panel is 100 high: a click at row 150 puts its top at 300, one at row
  // 250 puts it at 0.
  const int top = (click_y < view_height / 2) ? view_height - h : 0;
  return PanelRect{0, top, view_width, h};
}

void IdentifyMapPoint(double minx, double maxy, double ratio, int x, int y, double *map_x, double *map_y) {
  const MapPoint p = PixelToMap(minx, maxy, ratio, x, y);
  *map_x = p.x;
  *map_y = p.y;
}

// Draws polygons, then lines, then points, so later kinds lie over earlier ones. The result is
// reset first without freeing what it held: pass an earlier image to FreeHighlight before reusing
// it. After a false return it holds no arrays.
bool DrawHighlight(const veskGeomColl *geometry, int variant, int width, int height, double minx, double miny,
                   double ratio, HighlightImage *out) {
  if (out == nullptr) return false;
  *out = HighlightImage{};
  // Written as !(ratio > 0.0) so that NaN is refused along with zero and negative ratios, before
  // Mapper divides by it.
  if (geometry == nullptr || width <= 0 || height <= 0 || !(ratio > 0.0) || !std::isfinite(ratio)) return false;
  hv2_graphics_context *ctx = hv2_create_graphics_context(width, height);
  if (ctx == nullptr) return false;
  const bool a = variant == kHighlightVariantA;
  const unsigned char pr = a ? 255 : 0, pg = 0, pb = a ? 0 : 255;
  const unsigned char br = a ? 0 : 255, bg = 255, bb = a ? 255 : 0;
  const Mapper m{height, minx, miny, ratio};

  hv2_set_brush(ctx, 255, 255, 255, 0);
  // One pixel larger on each side, which keeps the rectangle's own outline out of the picture.
  hv2_draw_rectangle(ctx, -1, -1, width + 2, height + 2);
  hv2_set_pen(ctx, pr, pg, pb, 255, 1.0, HV2_PEN_SOLID);
  hv2_set_brush(ctx, br, bg, bb, 128);
  for (const veskPolygon *pg2 = geometry->FirstPolygon; pg2 != nullptr; pg2 = pg2->Next) {
    if (pg2->Exterior != nullptr) {
      AddVertices(ctx, m, pg2->Exterior->Coords, pg2->Exterior->Points, pg2->Exterior->DimensionModel);
      hv2_close_subpath(ctx);
    }
    // Interior rings join the exterior in one path before the fill, so the polygon is painted as a
    // single shape.
    for (int r = 0; r < pg2->NumInteriors && pg2->Interiors != nullptr; ++r) {
      const veskRing &ring = pg2->Interiors[r];
      AddVertices(ctx, m, ring.Coords, ring.Points, ring.DimensionModel);
      hv2_close_subpath(ctx);
    }
    // The path is kept here because the stroke below needs the same outline.
    hv2_fill_path(ctx, HV2_PRESERVE_PATH);
    hv2_stroke_path(ctx, 0);
  }
  // Lines have no fill to make them visible, so they get a wider pen; it goes back to 1 for the
  // points.
  hv2_set_pen(ctx, pr, pg, pb, 255, 4.0, HV2_PEN_SOLID);
  for (const veskLinestring *ln = geometry->FirstLinestring; ln != nullptr; ln = ln->Next) {
    AddVertices(ctx, m, ln->Coords, ln->Points, ln->DimensionModel);
    hv2_stroke_path(ctx, 0);
  }
  hv2_set_pen(ctx, pr, pg, pb, 255, 1.0, HV2_PEN_SOLID);
  hv2_set_brush(ctx, br, bg, bb, 128);
  for (const veskPoint *pt = geometry->FirstPoint; pt != nullptr; pt = pt->Next) {
    const int px = m.Px(pt->X), py = m.Py(pt->Y);
    // The box is offset by half its size to centre the 20-pixel circle on the point.
    hv2_draw_ellipse(ctx, px - 10, py - 10, 20, 20);
  }
  out->rgb = hv2_get_graphics_context_rgb_array(ctx);
  out->alpha = hv2_get_graphics_context_alpha_array(ctx);
  hv2_destroy_graphics_context(ctx);
  // One array without the other is of no use; free accepts the null one.
  if (out->rgb == nullptr || out->alpha == nullptr) {
    FreeHighlight(out);
    return false;
  }
  out->width = width;
  out->height = height;
  return true;
}

void FreeHighlight(HighlightImage *image) {
  if (image == nullptr) return;
  std::free(image->rgb);
  std::free(image->alpha);
  *image = HighlightImage{};
}

IdentifyJob::~IdentifyJob() {
  // Destroys only the answers TakeLists did not hand over, since its swap leaves this vector
  // empty.
  for (hv2_wms_feature_list *list : lists_) hv2_destroy_wms_feature_list(list);
}

void IdentifyJob::Run() {
  const IdentifyQuery &q = query_;
  // Cancelling the job also ends a transfer in flight.
  hv2_wms_request_options options;
  hv2_init_wms_request_options(&options);
  // The library takes a plain function pointer, so the lambda captures nothing and gets the job
  // through abort_context.
  options.abort = [](void *job) { return static_cast<const IdentifyJob *>(job)->IsCancelled() ? 1 : 0; };
  options.abort_context = this;
  for (const std::string &name : q.names) {
    hv2_wms_feature_list *list = nullptr;
    if (!IsCancelled()) {
      char *error = nullptr;
      list = hv2_get_wms_feature_info_ex(q.url.c_str(), q.proxy.empty() ? nullptr : q.proxy.c_str(), q.version.c_str(),
                                         q.format.c_str(), name.c_str(), q.crs.c_str(), q.swap_axes, q.minx, q.miny,
                                         q.maxx, q.maxy, q.width, q.height, q.x, q.y, &options, &error);
      // The error text is dropped; a null list is the sole trace of a failed request.
      std::free(error);
    }
    // Pushed even when null or cancelled, so that answer i always belongs to name i.
    lists_.push_back(list);
  }
  // Has to follow the last push_back: once IsDone sees it, the GUI thread may take the vector
  // without a lock.
  done_.store(true, std::memory_order_release);
}

std::vector<hv2_wms_feature_list *> IdentifyJob::TakeLists() {
  std::vector<hv2_wms_feature_list *> out;
  // Until then the worker may still be appending to lists_. A second call after a successful one
  // returns an empty vector.
  if (!IsDone()) return out;
  out.swap(lists_);
  return out;
}

IdentifyWorker::IdentifyWorker(std::shared_ptr<IdentifyJob> job, std::function<void()> done) : job_(std::move(job)) {
  // Started last: every member the thread reads exists by then.
  thread_ = std::thread([this, done = std::move(done)] {
    job_->Run();
    done();
    // Set after done returns, so a notice handled quickly may still find HasEnded false.
    ended_.store(true, std::memory_order_release);
  });
}

IdentifyWorker::~IdentifyWorker() {
  job_->Cancel();
  // The thread uses this object until it finishes, so the members must outlive it. The callback
  // must not destroy the worker, as a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
}

// The first obstacle found is the one reported; the null check leads because the later ones read
// the layer.
std::string IdentifyUnavailableReason(const MapLayer *current) {
  if (current == nullptr) return "choose a layer in the layer tree first";
  const MapService *service = current->GetService();
  const MapTiledGroup *group = current->GetTiledGroup();
  // A tiled group's texts take the place of the layer's, and a title is preferred to a name.
  const char *title = group != nullptr ? group->GetTitle() : current->GetTitle();
  const char *plain = group != nullptr ? group->GetName() : current->GetName();
  const std::string name = title != nullptr ? title : plain != nullptr ? plain : "";
  if (!current->IsVisible()) return "the layer \"" + name + "\" is hidden";
  // A layer that is not queryable itself still passes if it has children, which can be asked
  // instead.
  if (!current->IsQueryable() && !current->HasChildLayers())
    return "the server gives no feature information for the layer \"" + name + "\" (not queryable)";
  if (service == nullptr) return "the layer has no server";
  // One readable format is enough.
  if (service->GetGmlMimeType() == nullptr && service->GetXmlMimeType() == nullptr)
    return "the server answers GetFeatureInfo only in formats other than GML or XML (such as text/html or "
           "text/plain), which the viewer cannot read";
  return std::string();
}

int CountIdentifyFeatures(const std::vector<hv2_wms_feature_list *> &answers) {
  int count = 0;
  for (hv2_wms_feature_list *list : answers)
    if (list != nullptr) count += hv2_get_wms_feature_count(list);
  return count;
}

bool IsBrowsableLink(const std::string &href) {
  const auto starts = [&href](const char *scheme) {
    const size_t n = std::char_traits<char>::length(scheme);
    if (href.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(href[i])) != scheme[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  // No blank or control character: the whole target is one address.
  for (unsigned char ch : href)
    if (ch <= 0x20 || ch == 0x7F) return false;
  return true;
}

}  // namespace orvanta
