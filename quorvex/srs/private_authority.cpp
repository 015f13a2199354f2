// The private authority's definitions: 43 Cassini-Soldner systems on DHDN, the DHDN
// geographic system on the Ferro meridian and a variant of ETRS89 UTM zone 33N. The Cassini
// texts are composed from their five values, written exactly as the table holds them.
#include "quorvex/srs/srs_internal.h"

namespace {

// Adds the private authority's definitions to the list that the catalogue is building. Most come
// from a table: each row's strings are spliced between fixed fragments, once for the PROJ.4 text
// and once for the WKT, and the list code joins the fragments in order. Two systems that do not
// fit the Cassini pattern have functions of their own with their texts written out. The filter is
// passed on for each definition, so a request for one SRID still walks the whole table and keeps
// only the match. This constant is the geographic part shared by the Cassini WKTs.
constexpr const char *kDhdn =
    "GEOGCS[\"DHDN\",DATUM[\"Deutsches_Hauptdreiecksnetz\",SPHEROID[\"Bessel 1841\","
    "6377397.155,299.1528128,AUTHORITY[\"EPSG\",\"7004\"]],AUTHORITY[\"EPSG\",\"6314\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.01745329251994328,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4314\"]]";

// The numbers are held as strings, so both texts get the same digits with no rounding or locale
// formatting: "17.59450500" keeps its final zeros.
struct CassiniRow {
  int srid;
  // Goes into ref_sys_name and, unless wktName is set, between the quotes of the WKT name. Nothing
  // is escaped on the way, so a name must not contain a double quote.
  const char *name;
  const char *wktName;  // nullptr: the same as name
  const char *lat0;
  const char *lon0;
  // False easting and northing in metres. Rows 187900, 187918 and 187999 have the same origin and
  // differ only in these offsets: the origin point is (0, 0) in 187918 and (14741.77, -11288.28)
  // in 187900.
  const char *x0;
  const char *y0;
  // Made by the ROW macro from the SRID token, 187901 becoming "187901", so the number and the
  // code in the WKT cannot drift apart. The SRID must therefore be written as a plain literal.
  const char *code;
};

// One row a line, however long.
// clang-format off
#define ROW(srid, name, wktName, lat0, lon0, x0, y0) {srid, name, wktName, lat0, lon0, x0, y0, #srid}
// Table order is list order, not SRID order: 187917 comes before 187916. Letters outside ASCII are
// written as byte escapes, with the literal broken after them. A hexadecimal escape takes in every
// hex digit that follows, so without the break after \xb6 the "d" of row 187914 would become part
// of the escape. Keep the break when adding or editing such a name.
constexpr CassiniRow kCassini[] = {
    ROW(187900, "DHDN / Soldner Rathausnetz 660", nullptr, "52.41864827777778", "13.62720366666667", "14741.77", "-11288.28"),
    ROW(187901, "DHDN / Soldner 1 Kucklinsberg", nullptr, "54.46022375", "21.95509736", "0", "0"),
    ROW(187902, "DHDN / Soldner 2 Paulinen", nullptr, "54.28921067", "20.73315431", "0", "0"),
    ROW(187903, "DHDN / Soldner 3 Markushof I", nullptr, "54.05881333", "19.37343583", "0", "0"),
    ROW(187904, "DHDN / Soldner 4 Thurmberg", nullptr, "54.22552092", "18.12569375", "0", "0"),
    ROW(187905, "DHDN / Soldner 5 Kauernick I", nullptr, "53.38933197", "19.59810438", "0", "0"),
    ROW(187906, "DHDN / Soldner 6 Thorn, Rathausturm", nullptr, "53.01181586", "18.60725428", "0", "0"),
    ROW(187907, "DHDN / Soldner 7 Heinrichsthal", nullptr, "53.71289217", "17.49676781", "0", "0"),
    ROW(187908, "DHDN / Soldner 8 Gollenberg, Denkmal", nullptr, "54.20857178", "16.22956781", "0", "0"),
    ROW(187909, "DHDN / Soldner 9 Gnesen", nullptr, "52.53820406", "17.59450500", "0", "0"),
    ROW(187910, "DHDN / Soldner 10 Josefsberg", nullptr, "51.98768806", "16.20044389", "0", "0"),
    ROW(187911, "DHDN / Soldner 11 Schroda", nullptr, "52.23137372", "17.27795372", "0", "0"),
    ROW(187912, "DHDN / Soldner 12 Pschow", nullptr, "50.04206544", "18.39610692", "0", "0"),
    ROW(187913, "DHDN / Soldner 13 Rummelsberg", nullptr, "50.70352314", "17.11233917", "0", "0"),
    ROW(187914, "DHDN / Soldner 14 Gr\xc3""\xb6""ditzberg I", nullptr, "51.17819342", "15.76127086", "0", "0"),
    ROW(187915, "DHDN / Soldner 15 Kaltenborn", nullptr, "51.92903708", "14.66212942", "0", "0"),
    ROW(187917, "DHDN / Soldner 17 Greifswald, Nikolaikirche", nullptr, "54.09698872", "13.37880703", "0", "0"),
    ROW(187916, "DHDN / Soldner 16 Bahn I", nullptr, "53.10184583", "14.70144539", "0", "0"),
    ROW(187918, "DHDN / Soldner 18 M\xc3""\xbc""ggelberg 600", nullptr, "52.41864827777778", "13.62720366666667", "0", "0"),
    ROW(187919, "DHDN / Soldner 19 G\xc3""\xb6""tzer Berg 650", nullptr, "52.43725961111112", "12.72882972222223", "0", "0"),
    ROW(187920, "DHDN / Soldner 20 Torgau, Stadtkirche", nullptr, "51.56136217", "13.00760264", "0", "0"),
    ROW(187921, "DHDN / Soldner 21 Burkersroda, Kirchturm", nullptr, "51.17656322", "11.64139367", "0", "0"),
    ROW(187922, "DHDN / Soldner 22 Inselsberg", nullptr, "50.85237983", "10.46776506", "0", "0"),
    ROW(187923, "DHDN / Soldner 23 Magdeburg", nullptr, "52.12625311", "11.63550325", "0", "0"),
    ROW(187924, "DHDN / Soldner 24 Ostenfeld I", nullptr, "54.47018733", "9.23411097", "0", "0"),
    ROW(187925, "DHDN / Soldner 25 Rathkr\xc3""\xbc""gen", nullptr, "53.81839364", "10.04220189", "0", "0"),
    ROW(187926, "DHDN / Soldner 26 Bungsberg, Aussichtsturm", nullptr, "54.21110653", "10.72636431", "0", "0"),
    ROW(187927, "DHDN / Soldner 27 Celle, Stadtkirche", nullptr, "52.62574192", "10.08190214", "0", "0"),
    ROW(187928, "DHDN / Soldner 28 Kaltenborn", nullptr, "51.79646722", "10.27322494", "0", "0"),
    ROW(187929, "DHDN / Soldner 29 Silberberg", nullptr, "53.73123461", "9.05774925", "0", "0"),
    ROW(187930, "DHDN / Soldner 30 Windberg", nullptr, "52.88088372", "7.53062114", "0", "0"),
    ROW(187931, "DHDN / Soldner 31 Hermannsdenkmal", nullptr, "51.91301647", "8.84051853", "0", "0"),
    ROW(187932, "DHDN / Soldner 32 M\xc3""\xbc""nster", nullptr, "51.96547642", "7.62334994", "0", "0"),
    ROW(187933, "DHDN / Soldner 33 Bochum, Peter-Paul-Kirche", nullptr, "51.48373533", "7.22115822", "0", "0"),
    ROW(187934, "DHDN / Soldner 34 Homert", nullptr, "51.26480147", "8.10687050", "0", "0"),
    ROW(187935, "DHDN / Soldner 35 Kassel, Martinskirche", nullptr, "51.31846489", "9.50203072", "0", "0"),
    ROW(187936, "DHDN / Soldner 36 Schaumburg, Schlo\xc3""\x9f""turm", nullptr, "50.34048964", "7.97808156", "0", "0"),
    ROW(187937, "DHDN / Soldner 37 Fleckert", nullptr, "50.18762544", "7.60594289", "0", "0"),
    ROW(187938, "DHDN / Soldner 38 C\xc3""\xb6""ln, Dom", nullptr, "50.94257242", "6.95897600", "0", "0"),
    ROW(187939, "DHDN / Soldner 39 Langscho\xc3""\x9f""", nullptr, "50.66738711", "6.28935703", "0", "0"),
    ROW(187940, "DHDN / Soldner 40 Rissenthal", nullptr, "49.47801819", "6.75864339", "0", "0"),
    ROW(187941, "DHDN / Soldner Bayern", nullptr, "48.13959111", "11.57437083", "0", "0"),
    ROW(187999, "DHDN / Brandenburger Tor", "DHDN / Soldner Brandenburger Tor", "52.41864827777778", "13.62720366666667", "16819.76033675660074", "-11046.08218553455117"),
};
#undef ROW
// clang-format on

void cassini(SrsFilter filter, epsg_def **first, epsg_def **last, const CassiniRow &row) {
  // The SRID also serves as the authority's own code. The node is null when the filter refuses the
  // row; the pieces below are then composed and ignored.
  epsg_def *node = quorvex::add_epsg_def(filter, first, last, row.srid, SRS_PRIVATE_AUTHORITY, row.srid, row.name);
  // The fixed fragments carry the blanks between parameters, and the values bring none. Row 187901
  // starts "+proj=cass +lat_0=54.46022375 +lon_0=21.95509736 +x_0=0 +y_0=0" and ends with the
  // ellipsoid, datum and units.
  const char *proj[] = {"+proj=cass +lat_0=",
                        row.lat0,
                        " +lon_0=",
                        row.lon0,
                        " +x_0=",
                        row.x0,
                        " +y_0=",
                        row.y0,
                        " +ellps=bessel +datum=potsdam +units=m +no_defs"};
  int index = 0;
  for (const char *piece : proj) quorvex::add_proj4text(node, index++, piece);
  // The fragments must balance their quotes and brackets across the splices: the first opens
  // PROJCS and the last closes it. Row 187999 is the one with a separate WKT name, so its text
  // begins PROJCS["DHDN / Soldner Brandenburger Tor" while its ref_sys_name stays "DHDN /
  // Brandenburger Tor".
  const char *wkt[] = {"PROJCS[\"",
                       row.wktName ? row.wktName : row.name,
                       "\",",
                       kDhdn,
                       ",UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
                       "PROJECTION[\"Cassini_Soldner\"],PARAMETER[\"latitude_of_origin\",",
                       row.lat0,
                       "],PARAMETER[\"central_meridian\",",
                       row.lon0,
                       "],PARAMETER[\"false_easting\",",
                       row.x0,
                       "],PARAMETER[\"false_northing\",",
                       row.y0,
                       "],AUTHORITY[\"" SRS_PRIVATE_AUTHORITY "\",\"",
                       row.code,
                       "\"],AXIS[\"x\",NORTH],AXIS[\"y\",EAST]]"};
  // The WKT is a new text and needs its own piece 0. Going on from 9, where the PROJ.4 loop
  // stopped, would find no text to join to, and every piece would be dropped.
  index = 0;
  for (const char *piece : wkt) quorvex::add_srs_wkt(node, index++, piece);
}

// Longitudes here count from the Ferro meridian, 17.66666666666667 degrees west of Greenwich. A
// point at 13.62720366666667 east of Greenwich has the longitude 31.29387033333334 in this system.
void ferro(SrsFilter filter, epsg_def **first, epsg_def **last) {
  epsg_def *node = quorvex::add_epsg_def(filter, first, last, 187998, SRS_PRIVATE_AUTHORITY, 187998,
                                         "DHDN / Ferro / Deutsches_Hauptdreiecksnetz");
  quorvex::add_proj4text(node, 0, "+proj=longlat +ellps=bessel +datum=potsdam +pm=ferro +no_defs");
  quorvex::add_srs_wkt(node, 0,
                       "PROJCS[\"DHDN / Ferro / Deutsches_Hauptdreiecksnetz\",GEOGCS[\"DHDN\","
                       "DATUM[\"Deutsches_Hauptdreiecksnetz\",SPHEROID[\"Bessel 1841\",6377397.155,"
                       "299.1528128,AUTHORITY[\"EPSG\",\"7004\"]], AUTHORITY[\"EPSG\",\"6314\"]],"
                       "PRIMEM[\"ferro\",-17.66666666666667],UNIT[\"Degree\",0.017453292519943295,"
                       "AUTHORITY[\"" SRS_PRIVATE_AUTHORITY
                       "\",\"187998\"]],"
                       "AUTHORITY[\"EPSG\",\"4314\"]]]");
}

// Zone 33 has its central meridian at 33 * 6 - 183 = 15 degrees east, the value the WKT spells out
// and the PROJ.4 text leaves to the zone number.
void brandenburg(SrsFilter filter, epsg_def **first, epsg_def **last) {
  epsg_def *node = quorvex::add_epsg_def(filter, first, last, 325833, SRS_PRIVATE_AUTHORITY, 325833,
                                         "ETRS89 / UTM zone 33N (Brandenburg)");
  quorvex::add_proj4text(node, 0, "+proj=utm +zone=33 +ellps=GRS80 +units=m +no_defs");
  quorvex::add_srs_wkt(node, 0,
                       "PROJCS[\"ETRS89 / UTM zone 33N (Brandenburg)\",GEOGCS[\"ETRS89\","
                       "DATUM[\"European_Terrestrial_Reference_System_1989\",SPHEROID[\"GRS 1980\","
                       "6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6258\"]],"
                       "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
                       "0.01745329251994328,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4258\"]],"
                       "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],PROJECTION[\"Transverse_Mercator\"],"
                       "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],"
                       "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",3500000],"
                       "PARAMETER[\"false_northing\",0],AUTHORITY[\"EPSG\",\"325833\"],"
                       "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]");
}

}  // namespace

void quorvex::fill_srs_187900_325833(SrsFilter filter, epsg_def **first, epsg_def **last) {
  for (const CassiniRow &row : kCassini) {
    // 187998 has no table row, so it is slipped in just before 187999. If that row were removed or
    // renumbered, the Ferro system would vanish from the list with no error.
    if (row.srid == 187999) ferro(filter, first, last);
    cassini(filter, first, last, row);
  }
  brandenburg(filter, first, last);
}
