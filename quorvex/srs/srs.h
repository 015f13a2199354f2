/* Quorvex public interface: the reference-system catalogue.
 *
 * The catalogue is never stored: every request builds a list of epsg_def nodes afresh by
 * calling every filler under an SrsFilter, reads it once and frees it with free_epsg. */
#ifndef QUORVEX_SRS_H
#define QUORVEX_SRS_H

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One definition of the catalogue, a node of a singly linked list. Texts are malloc'ed
 * NUL-terminated copies owned by the node. */
struct epsg_def {
  int srid;
  char *auth_name; /* NULL when none or an empty one was given */
  int auth_srid;
  char *ref_sys_name; /* NULL when none or an empty one was given */
  char *proj4text;    /* NULL until its piece 0 was set; may be "" */
  char *srs_wkt;      /* NULL until its piece 0 was set; may be "" */
  struct epsg_def *next;
};

/* The selector with which the list is built: one of the three values below, or an SRID. */
typedef int SrsFilter;
#define SRS_FILTER_ANY (-9999)
#define SRS_FILTER_WGS84_ONLY (-9998)
#define SRS_FILTER_NONE (-9997)

/* Authority names of the catalogue's non-EPSG definitions. */
#define SRS_PRIVATE_AUTHORITY "crs.orvanta.org" /* SRIDs 187900 to 325833 */
#define SRS_EXTRA_AUTHORITY "grids.orvanta.org" /* SRIDs 40000 to 40003 */

#ifdef __cplusplus
}
#endif

#endif
