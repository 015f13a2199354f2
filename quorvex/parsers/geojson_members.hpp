// Internal: GeoJSON objects with their members in the order the grammar reads them.
#ifndef QUORVEX_PARSERS_GEOJSON_MEMBERS_HPP
#define QUORVEX_PARSERS_GEOJSON_MEMBERS_HPP

#include <cstddef>
#include <string>

namespace quorvex::parsers {

// JSON objects are unordered, the GeoJSON grammar is not. When some object of the text (nested
// ones too) has its members out of the grammar's order, `ordered` receives the same text with
// the members of every object in the order "type", "crs", "bbox", "properties", "name", then
// "coordinates" or "geometries", other members last, each group in its original order (blanks
// outside strings dropped), and the result is true. Members the grammar has no place for (the
// foreign members a geometry may carry, such as "id" or "properties"; a crs or bbox of a
// collection's member) are left out the same way. False when the text is already in order,
// is not well-formed JSON or nests deeper than the grammar would take: the grammar then reads
// (or refuses) the text itself. May throw std::bad_alloc.
bool geoJsonInGrammarOrder(const char *text, size_t length, std::string &ordered);

}  // namespace quorvex::parsers

#endif
