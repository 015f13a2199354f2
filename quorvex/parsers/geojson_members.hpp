// Internal: GeoJSON objects with their members in the order the grammar reads them.
#ifndef QUORVEX_PARSERS_GEOJSON_MEMBERS_HPP
#define QUORVEX_PARSERS_GEOJSON_MEMBERS_HPP

#include <cstddef>
#include <string>

namespace quorvex::parsers {

// JSON objects are unordered, the GeoJSON grammar is not: this gives the same text with the
// members of every object (nested ones too) in the order "type", "crs", "bbox", "properties",
// "name", then "coordinates" or "geometries", other members last, each group in its original
// order; blanks outside strings are dropped. Text that is not well-formed JSON, or that nests
// deeper than the grammar would take, comes back unchanged for the grammar to refuse.
std::string geoJsonInGrammarOrder(const char *text, size_t length);

}  // namespace quorvex::parsers

#endif
