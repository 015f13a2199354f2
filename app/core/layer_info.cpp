/*
 * Grows one page string from top to bottom: each helper appends finished table rows to it, first
 * for the service, then for either the tiled group or the plain layer. The table tags are shared
 * between functions: BuildLayerInfoPage opens the first table and ServicePart closes it, while the
 * second is opened by TiledPart or PlainPart and closed at the end of BuildLayerInfoPage.
 * Descriptor texts pass through HtmlText, but labels go in as they are, so they must be fixed
 * texts.
 */
#include "app/core/layer_info.h"

#include <charconv>
#include <cmath>

#include "app/core/html_text.h"

namespace orvanta {

namespace {

// Constructing a std::string from a null pointer is undefined, so an absent text becomes an empty
// cell here.
std::string Text(const char *value) { return value != nullptr ? value : ""; }

void Row(std::string &page, const char *label, const std::string &value) {
  page += "<tr><td><b>";
  page += label;
  page += "</b></td><td>";
  page += HtmlText(value);
  page += "</td></tr>\n";
}

void Separator(std::string &page) { page += "<tr><td></td><td><hr></td></tr>\n"; }

void Caption(std::string &page, const char *label) {
  page += "<tr><td></td><td><b>";
  page += label;
  page += "</b></td></tr>\n";
}

void Request(std::string &page, const char *label) {
  page += "<tr><td>Request</td><td><b>";
  page += label;
  page += "</b></td></tr>\n";
}

// The address is escaped once and used twice, as the link target and as the visible text. A null
// address still yields a row, with an empty link.
void Link(std::string &page, const char *label, const char *address) {
  const std::string value = HtmlText(Text(address));
  page += "<tr><td><b>";
  page += label;
  page += "</b></td><td><a href=\"" + value + "\">" + value + "</a></td></tr>\n";
}

void Heading(std::string &page, const char *label) {
  page += "<tr><td colspan=\"2\" align=\"center\"><h3>";
  page += label;
  page += "</h3></td></tr>\n";
}

std::string Decimal(long long value) {
  // The longest long long takes 20 characters with its sign, so 32 suffice and the error code
  // needs no check. to_chars writes no terminating zero, hence the end taken from result.ptr.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void ServicePart(std::string &page, const MapService &s) {
  Row(page, "Name", Text(s.GetName()));
  Row(page, "Title", Text(s.GetTitle()));
  Row(page, "Abstract", Text(s.GetAbstract()));
  Separator(page);
  Request(page, "GetMap");
  Link(page, "GET", s.GetURLMapGet());
  Link(page, "POST", s.GetURLMapPost());
  // One address is enough to show this block; the row of the other then carries an empty link.
  if (s.GetURLTileServiceGet() != nullptr || s.GetURLTileServicePost() != nullptr) {
    Separator(page);
    Request(page, "GetTileService");
    Link(page, "GET", s.GetURLTileServiceGet());
    Link(page, "POST", s.GetURLTileServicePost());
  }
  Separator(page);
  Request(page, "GetFeatureInfo");
  Link(page, "GET", s.GetURLFeatureInfoGet());
  Link(page, "POST", s.GetURLFeatureInfoPost());
  Separator(page);
  Caption(page, "Contact Information");
  Row(page, "Contact Person", Text(s.GetContactPerson()));
  Row(page, "Contact Organization", Text(s.GetContactOrganization()));
  Row(page, "Contact Position", Text(s.GetContactPosition()));
  Separator(page);
  Caption(page, "Contact Address");
  Row(page, "Postal Address", Text(s.GetPostalAddress()));
  Row(page, "City", Text(s.GetCity()));
  Row(page, "State / Province", Text(s.GetStateProvince()));
  Row(page, "Post Code", Text(s.GetPostCode()));
  Row(page, "Country", Text(s.GetCountry()));
  Separator(page);
  Row(page, "Voice Telephone", Text(s.GetVoiceTelephone()));
  Row(page, "Fax Telephone", Text(s.GetFaxTelephone()));
  Row(page, "e-mail Address", Text(s.GetEMailAddress()));
  Separator(page);
  Row(page, "Fees", Text(s.GetFees()));
  Row(page, "Access Constraints", Text(s.GetAccessConstraints()));
  Row(page, "Layer Limit", InfoInteger(s.GetLayerLimit()));
  Row(page, "Max Width", InfoInteger(s.GetMaxWidth()));
  Row(page, "Max Height", InfoInteger(s.GetMaxHeight()));
  page += "</table>\n";
}

// Leaves its table open for BuildLayerInfoPage to close. Both descriptors are references, so the
// caller must have ruled out null.
void TiledPart(std::string &page, const MapService &s, const MapTiledGroup &g) {
  page += "<hr><h2>Tile Service info</h2>\n<table>\n";
  Heading(page, "Tile Service");
  Row(page, "Name", Text(s.GetTileServiceName()));
  Row(page, "Title", Text(s.GetTileServiceTitle()));
  Row(page, "Abstract", Text(s.GetTileServiceAbstract()));
  Heading(page, "Tiled Group");
  Row(page, "Name", Text(g.GetName()));
  Row(page, "Title", Text(g.GetTitle()));
  Row(page, "Abstract", Text(g.GetAbstract()));
  Row(page, "Pad", Text(g.GetPad()));
  Row(page, "Bands", Text(g.GetBands()));
  Row(page, "DataType", Text(g.GetDataType()));
  Heading(page, "LatLon Bounding Box");
  Row(page, "MinX", InfoCoordinate(g.GetMinX()));
  Row(page, "MinY", InfoCoordinate(g.GetMinY()));
  Row(page, "MaxX", InfoCoordinate(g.GetMaxX()));
  Row(page, "MaxY", InfoCoordinate(g.GetMaxY()));
  Heading(page, "Tiled Patterns");
  int n = 0;
  for (const MapTilePattern *p = g.GetFirstTilePattern(); p != nullptr; p = p->GetNext()) {
    // This row does not go through Row, because its label is a right-aligned number, so it has to
    // call HtmlText itself: the request joins its pairs with '&', which is special in HTML.
    page += "<tr><td align=\"right\"><b>" + Decimal(++n) + "</b></td><td>" + HtmlText(p->GetRequest()) + "</td></tr>\n";
  }
}

void PlainPart(std::string &page, const MapLayer &l) {
  page += "<hr><h2>Layer info</h2>\n<table>\n";
  Row(page, "Name", Text(l.GetName()));
  Row(page, "Title", Text(l.GetTitle()));
  Row(page, "Abstract", Text(l.GetAbstract()));
  Row(page, "Opaque", l.IsOpaque() ? "yes" : "no");
  Row(page, "Queryable", l.IsQueryable() ? "yes" : "no");
  Row(page, "Format", Text(l.GetFormat()));
  if (l.IsTiled()) {
    page += "<tr><td><b>Tile Width</b></td><td>" + Decimal(l.GetTileWidth()) + "px</td></tr>\n";
    page += "<tr><td><b>Tile Height</b></td><td>" + Decimal(l.GetTileHeight()) + "px</td></tr>\n";
  } else {
    page += "<tr><td><b>Tiled</b></td><td>no</td></tr>\n";
  }
  Separator(page);
  Caption(page, "Geographic Bounding Box");
  Row(page, "West Longitude", InfoCoordinate(l.GetGeoMinX()));
  Row(page, "East Longitude", InfoCoordinate(l.GetGeoMaxX()));
  Row(page, "North Latitude", InfoCoordinate(l.GetGeoMaxY()));
  Row(page, "South Latitude", InfoCoordinate(l.GetGeoMinY()));
  Separator(page);
  Caption(page, "CRS Bounding Box");
  Row(page, "CRS", Text(l.GetCrs()));
  // These four come from the request box as the requests write it: with swapped axes, Min X shows
  // the map's lowest y.
  Row(page, "Min X", InfoCoordinate(l.GetMinX()));
  Row(page, "Max X", InfoCoordinate(l.GetMaxX()));
  Row(page, "Min Y", InfoCoordinate(l.GetMinY()));
  Row(page, "Max Y", InfoCoordinate(l.GetMaxY()));
  Separator(page);
  Row(page, "Min Scale Denominator", InfoScale(l.GetMinScaleDenominator()));
  Row(page, "Max Scale Denominator", InfoScale(l.GetMaxScaleDenominator()));
  Separator(page);
  for (const MapStyle *s = l.GetFirstStyle(); s != nullptr; s = s->GetNext()) {
    Caption(page, "Style");
    Row(page, "Name", Text(s->GetName()));
    Row(page, "Title", Text(s->GetTitle()));
    Row(page, "Abstract", Text(s->GetAbstract()));
  }
}

}  // namespace

// Zero and negative values leave the cell blank, among them the -1 that stands for a limit the
// server did not give.
std::string InfoInteger(int value) { return value >= 1 ? Decimal(value) : std::string(); }

std::string InfoCoordinate(double value) {
  // Room for the largest double written out in full.
  char buffer[400];
  // Six fixed decimals turn 12.5 into 12.500000. The longest result, a negative DBL_MAX, takes 1 +
  // 309 + 1 + 6 = 317 characters.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer, result.ptr);
}

std::string InfoScale(double value) {
  // The first test is negated so that NaN, for which >= is false, also ends here. At the upper end
  // 2147483647.9 still passes and truncates to 2147483647.
  if (!(value >= 1.0) || value >= 2147483648.0) return std::string();
  return Decimal(static_cast<long long>(std::trunc(value)));
}

std::string BuildLayerInfoPage(const MapLayer &layer) {
  std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head>"
      "<meta content=\"text/html; charset=UTF-8\" http-equiv=\"content-type\"><title>WMS Metadata</title></head>"
      "<body bgcolor=\"#f8f8e8\"><h2>Service info</h2>\n<table>\n";
  const MapService *service = layer.GetService();
  if (service != nullptr) {
    ServicePart(page, *service);
  } else {
    page += "</table>\n";
  }
  // TiledPart reads texts from the service, so a tiled group without a service falls through to
  // PlainPart.
  if (layer.GetTiledGroup() != nullptr && service != nullptr)
    TiledPart(page, *service, *layer.GetTiledGroup());
  else
    PlainPart(page, layer);
  page += "</table>\n</body></html>";
  return page;
}

}  // namespace orvanta
