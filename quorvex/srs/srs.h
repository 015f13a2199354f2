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

/* ---- the definition list ---- */

/* Appends a node when the filter admits srid; returns it, or NULL (rejected, or out of
 * memory: then the list is unchanged). */
struct epsg_def *add_epsg_def(SrsFilter filter, struct epsg_def **first, struct epsg_def **last, int srid,
                              const char *auth_name, int auth_srid, const char *ref_sys_name);
/* Index 0 sets the text to a copy of piece; any other index appends piece to a text that
 * is already set. NULL node or piece: nothing happens. When an append runs out of memory
 * the text is released (left NULL) rather than kept with a piece missing. */
void add_proj4text(struct epsg_def *node, int index, const char *piece);
void add_srs_wkt(struct epsg_def *node, int index, const char *piece);
void free_epsg_def(struct epsg_def *node);
void free_epsg(struct epsg_def *first);

/* ---- the catalogue ---- */

/* Builds the catalogue under filter: -1 and 0, then (but under SRS_FILTER_WGS84_ONLY) the
 * dataset fillers and fill_srs_extra, then the WGS 84 set. */
void fill_srs_catalogue(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);

/* fill_srs_catalogue that also learns of allocation failures: returns 1 when the list is
 * complete; 0 when memory ran out while it was built, in which case the list is freed and
 * *first and *last are NULL. *first and *last must be NULL on entry (else 0, untouched). */
int fill_srs_catalogue_checked(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);

/* ---- filling spatial_ref_sys (1 success, 0 failure; messages on standard error) ---- */

int spatial_ref_sys_init(sqlite3 *db, int verbose);
int spatial_ref_sys_init2(sqlite3 *db, int mode, int verbose);
int insert_epsg_srid(sqlite3 *db, int srid);
int populate_spatial_ref_sys(sqlite3 *db, SrsFilter filter);
int exists_spatial_ref_sys(sqlite3 *db);
int check_spatial_ref_sys(sqlite3 *db);
int count_spatial_ref_sys(sqlite3 *db);

#ifdef __cplusplus
}
#endif

#endif
