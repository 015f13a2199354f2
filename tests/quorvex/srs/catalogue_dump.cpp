// Writes the whole catalogue as one tab-separated row per definition, for the checks that
// compare it with independent tools.
#include <cstdio>

#include "quorvex/srs/srs.h"
#include "quorvex/srs/srs_internal.h"

int main() {
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  if (!quorvex::fill_srs_catalogue_checked(SRS_FILTER_ANY, &first, &last)) return 1;
  for (const epsg_def *p = first; p; p = p->next)
    std::printf("%d\t%s\t%d\t%s\t%s\t%s\n", p->srid, p->auth_name, p->auth_srid, p->ref_sys_name, p->proj4text,
                p->srs_wkt);
  quorvex::free_epsg(first);
  return 0;
}
