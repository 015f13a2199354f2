// The WGS 84 set: 4326, the UTM zones of both hemispheres, UPS, Plate Carree, the BLM zones
// in US survey feet and TM 36 SE. Composed from constant pieces and the zone numbers.
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "quorvex/srs/srs_internal.h"

namespace {

// A complete GEOGCS with no trailing comma: it stands alone as the whole WKT of 4326, and wktHead
// adds the comma when it nests it in a PROJCS.
constexpr const char *kGeographic =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";
// The unit and axis pieces each end in a comma because another element follows them in every text,
// at the latest the AUTHORITY that wktTail writes.
constexpr const char *kMetre = "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],";
constexpr const char *kEastNorth = "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],";
constexpr const char *kXY = "AXIS[\"X\",EAST],AXIS[\"Y\",NORTH],";

// A short decimal text of an integer, held on the stack.
struct Int {
  // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room. It
  // writes no terminator, hence the byte held back for the NUL.
  char text[16];
  explicit Int(int v) {
    auto r = std::to_chars(text, text + sizeof text - 1, v);
    *r.ptr = '\0';
  }
};

// Appends the pieces of one text in order: piece 0 sets it, the others append.
class Text {
 public:
  // node may be NULL, when the filter rejected the SRID or memory ran out. The add functions
  // ignore a NULL node, so the builders below stream their pieces without testing what begin
  // returned.
  Text(epsg_def *node, void (*add)(epsg_def *, int, const char *)) : node_(node), add_(add) {}
  Text &operator<<(const char *piece) {
    // The index must keep counting over the whole text: a second Text on the same node and
    // function would start at 0 again and replace what was written.
    add_(node_, index_++, piece);
    return *this;
  }

 private:
  epsg_def *node_;
  void (*add_)(epsg_def *, int, const char *);
  int index_ = 0;
};

// Joins up to four parts on the stack. The longest name built here, such as "WGS 84 / BLM 14N
// (ftUS)", has 23 characters; anything beyond 63 would be cut, not overflow. The node keeps its
// own copy, so the buffer may die with the builder.
struct Name {
  char text[64];
  Name(const char *a, const char *b = "", const char *c = "", const char *d = "") {
    text[0] = '\0';
    // The count given to strncat leaves out the NUL it adds, hence the final - 1.
    for (const char *p : {a, b, c, d}) std::strncat(text, p, sizeof text - std::strlen(text) - 1);
  }
};

// Passes srid twice, as the catalogue's SRID and as the authority's code, which are equal
// throughout this set. Returns NULL when the node was not added.
epsg_def *begin(SrsFilter filter, epsg_def **first, epsg_def **last, int srid, const char *name) {
  return quorvex::add_epsg_def(filter, first, last, srid, "epsg", srid, name);
}

// Leaves the PROJCS bracket open: the caller adds parameters, unit and any axes, then wktTail must
// close it.
void wktHead(Text &wkt, const char *name, const char *projection) {
  wkt << "PROJCS[\"" << name << "\"," << kGeographic << ",PROJECTION[\"" << projection << "\"],";
}

void wktTail(Text &wkt, int srid) {
  Int code(srid);
  // The first bracket closes AUTHORITY, the second the PROJCS opened by wktHead.
  wkt << "AUTHORITY[\"EPSG\",\"" << code.text << "\"]]";
}

void geographic(SrsFilter filter, epsg_def **first, epsg_def **last) {
  epsg_def *node = begin(filter, first, last, 4326, "WGS 84");
  quorvex::add_proj4text(node, 0, "+proj=longlat +datum=WGS84 +no_defs");
  quorvex::add_srs_wkt(node, 0, kGeographic);
}

void utmZone(SrsFilter filter, epsg_def **first, epsg_def **last, int zone, bool south) {
  // Zone 33 gives 32633 in the north and 32733 in the south.
  int srid = (south ? 32700 : 32600) + zone;
  // Zones are 6 degrees wide and counted from 180 West, so the central meridian is -177 for zone
  // 1, 3 for zone 31 and 177 for zone 60.
  Int z(zone), cm(6 * zone - 183);
  Name name("WGS 84 / UTM zone ", z.text, south ? "S" : "N");
  epsg_def *node = begin(filter, first, last, srid, name.text);
  Text proj(node, quorvex::add_proj4text);
  // PROJ derives the meridian and the false origin from the zone and +south; the WKT below has to
  // spell them out.
  proj << "+proj=utm +zone=" << z.text << (south ? " +south" : "") << " +datum=WGS84 +units=m +no_defs";
  Text wkt(node, quorvex::add_srs_wkt);
  wktHead(wkt, name.text, "Transverse_Mercator");
  // The southern false northing of 10000000 keeps northings positive below the equator.
  wkt << "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\"," << cm.text
      << "],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
         "PARAMETER[\"false_northing\","
      << (south ? "10000000" : "0") << "]," << kMetre << kEastNorth;
  wktTail(wkt, srid);
}

void polar(SrsFilter filter, epsg_def **first, epsg_def **last, bool south) {
  int srid = south ? 32761 : 32661;
  const char *name = south ? "WGS 84 / UPS South (N,E)" : "WGS 84 / UPS North (N,E)";
  epsg_def *node = begin(filter, first, last, srid, name);
  Text proj(node, quorvex::add_proj4text);
  // Only the sign of the two latitudes differs between the poles; the rest of the text is shared.
  proj << (south ? "+proj=stere +lat_0=-90 +lat_ts=-90" : "+proj=stere +lat_0=90 +lat_ts=90")
       << " +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 +datum=WGS84 +units=m +no_defs";
  Text wkt(node, quorvex::add_srs_wkt);
  wktHead(wkt, name, "Polar_Stereographic");
  wkt << "PARAMETER[\"latitude_of_origin\"," << (south ? "-90" : "90")
      << "],PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",0.994],"
         "PARAMETER[\"false_easting\",2000000],PARAMETER[\"false_northing\",2000000],"
      << kMetre;
  // No AXIS is written for the polar pair, so the authority follows the unit directly.
  wktTail(wkt, srid);
}

void plateCarree(SrsFilter filter, epsg_def **first, epsg_def **last) {
  const char *name = "WGS 84 / Plate Carree (deprecated)";
  epsg_def *node = begin(filter, first, last, 32662, name);
  quorvex::add_proj4text(node, 0,
                         "+proj=eqc +lat_ts=0 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m "
                         "+no_defs");
  Text wkt(node, quorvex::add_srs_wkt);
  wktHead(wkt, name, "Equirectangular");
  wkt << "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",0],"
         "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],"
      << kMetre << kXY;
  wktTail(wkt, 32662);
}

void blmZone(SrsFilter filter, epsg_def **first, epsg_def **last, int zone) {
  // Zones 14 to 17 give 32664 to 32667, with central meridians from -99 to -81.
  int srid = 32650 + zone;
  Int z(zone), cm(6 * zone - 183);
  Name name("WGS 84 / BLM ", z.text, "N (ftUS)");
  epsg_def *node = begin(filter, first, last, srid, name.text);
  Text proj(node, quorvex::add_proj4text);
  // PROJ takes +x_0 in metres even with +units=us-ft, while the WKT gives the false easting in the
  // unit of the PROJCS: 1640416.67 ft times 0.3048006096012192 is 500000.001016 m. Change the two
  // together.
  proj << "+proj=tmerc +lat_0=0 +lon_0=" << cm.text
       << " +k=0.9996 +x_0=500000.001016002 +y_0=0 +datum=WGS84 +units=us-ft +no_defs";
  Text wkt(node, quorvex::add_srs_wkt);
  wktHead(wkt, name.text, "Transverse_Mercator");
  wkt << "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\"," << cm.text
      << "],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",1640416.67],"
         "PARAMETER[\"false_northing\",0],"
         "UNIT[\"US survey foot\",0.3048006096012192,AUTHORITY[\"EPSG\",\"9003\"]],"
      << kXY;
  wktTail(wkt, srid);
}

// Meridian 36 lies between those of UTM zones 36 (33) and 37 (39), so utmZone cannot produce this
// definition and its values are written out.
void tm36se(SrsFilter filter, epsg_def **first, epsg_def **last) {
  const char *name = "WGS 84 / TM 36 SE";
  epsg_def *node = begin(filter, first, last, 32766, name);
  quorvex::add_proj4text(node, 0,
                         "+proj=tmerc +lat_0=0 +lon_0=36 +k=0.9996 +x_0=500000 +y_0=10000000 "
                         "+datum=WGS84 +units=m +no_defs");
  Text wkt(node, quorvex::add_srs_wkt);
  wktHead(wkt, name, "Transverse_Mercator");
  wkt << "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",36],"
         "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
         "PARAMETER[\"false_northing\",10000000],"
      << kMetre << kEastNorth;
  wktTail(wkt, 32766);
}

}  // namespace

// Appends in ascending SRID order: 4326, 32601 to 32660, 32661, 32662, 32664 to 32667, 32701 to
// 32734. The filter is applied per definition inside begin, so the loops run in full whatever it
// selects.
void quorvex::fill_srs_wgs84_4326_32734(SrsFilter filter, epsg_def **first, epsg_def **last) {
  geographic(filter, first, last);
  for (int zone = 1; zone <= 60; ++zone) utmZone(filter, first, last, zone, false);
  polar(filter, first, last, false);
  plateCarree(filter, first, last);
  for (int zone = 14; zone <= 17; ++zone) blmZone(filter, first, last, zone);
  for (int zone = 1; zone <= 34; ++zone) utmZone(filter, first, last, zone, true);
}

// Takes up the southern zones at 35, where the other filler stops; a zone moved between the two
// loops must leave one and enter the other, or it is missing or listed twice. Ends with 32761 and
// 32766.
void quorvex::fill_srs_wgs84_32735_32766(SrsFilter filter, epsg_def **first, epsg_def **last) {
  for (int zone = 35; zone <= 60; ++zone) utmZone(filter, first, last, zone, true);
  polar(filter, first, last, true);
  tm36se(filter, first, last);
}
