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
  char *auth_name;    /* NULL when none or an empty one was given */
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
#define SRS_PRIVATE_AUTHORITY "crs.orvanta.org"  /* SRIDs 187900 to 325833 */
#define SRS_EXTRA_AUTHORITY "grids.orvanta.org"  /* SRIDs 40000 to 40003 */

/* ---- the definition list ---- */

/* Appends a node when the filter admits srid; returns it, or NULL (rejected, or out of
 * memory: then the list is unchanged). */
struct epsg_def *add_epsg_def(SrsFilter filter, struct epsg_def **first, struct epsg_def **last,
                              int srid, const char *auth_name, int auth_srid,
                              const char *ref_sys_name);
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
int fill_srs_catalogue_checked(SrsFilter filter, struct epsg_def **first,
                               struct epsg_def **last);

/* The fillers, each (filter, first, last), in the order fill_srs_catalogue calls them. */
#define QUORVEX_SRS_FILLER(name) \
  void name(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
QUORVEX_SRS_FILLER(fill_srs_2000_2100)
QUORVEX_SRS_FILLER(fill_srs_2101_2208)
QUORVEX_SRS_FILLER(fill_srs_2209_2324)
QUORVEX_SRS_FILLER(fill_srs_2325_2425)
QUORVEX_SRS_FILLER(fill_srs_2426_2526)
QUORVEX_SRS_FILLER(fill_srs_2527_2627)
QUORVEX_SRS_FILLER(fill_srs_2628_2728)
QUORVEX_SRS_FILLER(fill_srs_2729_2829)
QUORVEX_SRS_FILLER(fill_srs_2830_2930)
QUORVEX_SRS_FILLER(fill_srs_2931_3035)
QUORVEX_SRS_FILLER(fill_srs_3036_3138)
QUORVEX_SRS_FILLER(fill_srs_3140_3243)
QUORVEX_SRS_FILLER(fill_srs_3244_3345)
QUORVEX_SRS_FILLER(fill_srs_3346_3446)
QUORVEX_SRS_FILLER(fill_srs_3447_3547)
QUORVEX_SRS_FILLER(fill_srs_3548_3648)
QUORVEX_SRS_FILLER(fill_srs_3649_3749)
QUORVEX_SRS_FILLER(fill_srs_3750_3889)
QUORVEX_SRS_FILLER(fill_srs_3890_4063)
QUORVEX_SRS_FILLER(fill_srs_4071_4212)
QUORVEX_SRS_FILLER(fill_srs_4213_4315)
QUORVEX_SRS_FILLER(fill_srs_4316_4529)
QUORVEX_SRS_FILLER(fill_srs_4530_4654)
QUORVEX_SRS_FILLER(fill_srs_4655_4755)
QUORVEX_SRS_FILLER(fill_srs_4756_4904)
QUORVEX_SRS_FILLER(fill_srs_5013_5304)
QUORVEX_SRS_FILLER(fill_srs_5305_5575)
QUORVEX_SRS_FILLER(fill_srs_5576_6053)
QUORVEX_SRS_FILLER(fill_srs_6054_6344)
QUORVEX_SRS_FILLER(fill_srs_6345_6465)
QUORVEX_SRS_FILLER(fill_srs_6466_6566)
QUORVEX_SRS_FILLER(fill_srs_6567_6708)
QUORVEX_SRS_FILLER(fill_srs_6709_20437)
QUORVEX_SRS_FILLER(fill_srs_20438_22236)
QUORVEX_SRS_FILLER(fill_srs_22275_24311)
QUORVEX_SRS_FILLER(fill_srs_24312_26720)
QUORVEX_SRS_FILLER(fill_srs_26721_26852)
QUORVEX_SRS_FILLER(fill_srs_26853_26980)
QUORVEX_SRS_FILLER(fill_srs_26981_28358)
QUORVEX_SRS_FILLER(fill_srs_28402_29375)
QUORVEX_SRS_FILLER(fill_srs_29377_31466)
QUORVEX_SRS_FILLER(fill_srs_31467_32056)
QUORVEX_SRS_FILLER(fill_srs_32057_32204)
QUORVEX_SRS_FILLER(fill_srs_32205_32345)
QUORVEX_SRS_FILLER(fill_srs_32346_32526)
QUORVEX_SRS_FILLER(fill_srs_32527_32560)
QUORVEX_SRS_FILLER(fill_srs_187900_325833)
QUORVEX_SRS_FILLER(fill_srs_extra)
QUORVEX_SRS_FILLER(fill_srs_wgs84_4326_32734)
QUORVEX_SRS_FILLER(fill_srs_wgs84_32735_32766)
#undef QUORVEX_SRS_FILLER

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
