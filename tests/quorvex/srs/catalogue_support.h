// Helpers shared by the catalogue tests: the list built under a filter, copied into values.
#ifndef TESTS_SRS_CATALOGUE_SUPPORT_H
#define TESTS_SRS_CATALOGUE_SUPPORT_H

#include <string>
#include <vector>

#include "quorvex/srs/srs_internal.h"

// Runs a filler, copies the linked list it built into plain values and frees the list, so tests
// compare definitions without owning nodes. A null text becomes an empty string here, and the has
// flags keep null and empty apart.
struct Def {
  int srid;
  std::string auth;
  int code;
  std::string name, proj4, wkt;
  bool hasName, hasProj4, hasWkt;
};

inline std::vector<Def> collect(const epsg_def *first) {
  std::vector<Def> out;
  for (const epsg_def *p = first; p; p = p->next)
    out.push_back({p->srid, p->auth_name ? p->auth_name : "", p->auth_srid, p->ref_sys_name ? p->ref_sys_name : "",
                   p->proj4text ? p->proj4text : "", p->srs_wkt ? p->srs_wkt : "", p->ref_sys_name != nullptr,
                   p->proj4text != nullptr, p->srs_wkt != nullptr});
  return out;
}

template <typename Fill>
std::vector<Def> build(Fill fill, SrsFilter filter) {
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  fill(filter, &first, &last);
  std::vector<Def> out = collect(first);
  // The copies own their strings, so the nodes can go before the result is returned.
  quorvex::free_epsg(first);
  return out;
}

inline std::vector<Def> catalogue(SrsFilter filter) { return build(quorvex::fill_srs_catalogue, filter); }

#endif
