/*
 * Internal interface of the binary body decoders, shared by the readers of the internal
 * geometry BLOB and of WKB. Plain C.
 *
 * A decode keeps its state in a cursor beside the collection being built: the bytes, their
 * size, the offset of the next byte to read, endian (byte order of the data) and endian_arch
 * (of the machine). Every decoder reads at the cursor, tests each count against the bytes
 * that remain before it allocates or reads, appends what it decoded to the collection and
 * moves the cursor past it.
 */
#ifndef QUORVEX_ENCODINGS_BLOB_BODY_H
#define QUORVEX_ENCODINGS_BLOB_BODY_H

#include "quorvex/geometry/geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of veskDecodeGeometryBody. */
#define VESK_BODY_DONE 1       /* the whole body was read; the cursor is after it */
#define VESK_BODY_STOPPED 0    /* cut short or an unknown code: the readers refuse the whole geometry */
#define VESK_BODY_NOMEM (-1)   /* an allocation failed */
#define VESK_BODY_REFUSED (-2) /* collections nested deeper than VESK_MAX_COLLECTION_NESTING */

/* Collections inside collections that a WKB reader flattens before it refuses the whole. */
#define VESK_MAX_COLLECTION_NESTING 32

/* How the members of a collection body are introduced. */
#define VESK_MEMBERS_BLOB 0 /* entity marker byte (not checked), class code in the data's order */
#define VESK_MEMBERS_WKB 1  /* byte-order byte (0x01 little, else big) governing the member's code and body */

/* In both forms a ring count larger than the bytes can hold (4 at least per ring) and a member
 * count larger than they can hold (5 at least per member) are refused before anything is
 * allocated. */

/* The state of one decode; bytes are never owned. */
typedef struct veskBodyCursor {
  const unsigned char *bytes;
  unsigned int size;
  int offset;       /* of the next byte to read */
  char endian;      /* byte order of the data: 1 little, 0 big */
  char endian_arch; /* byte order of the machine: 1 little */
} veskBodyCursor;

/* Sets a cursor over the bytes, their size, the first offset to read and both byte orders. */
void veskBeginBodyDecode(veskBodyCursor *cursor, const unsigned char *bytes, unsigned int size, int offset,
                         int little_endian);

/* Decodes one body of class `code` at the cursor into geom. Point codes (plain, +1000,
 * +2000, +3000 and the top-bit Z form 0x80000001) add a point in the model of the code;
 * line and polygon codes (also compressed, and 0x80000002/3) add an element in geom's own
 * model, converting each vertex; collection codes (4 to 7 in every model, and 0x80000004
 * to 0x80000007) decode their members, stopping with VESK_BODY_STOPPED at the first member
 * that is unknown or cut short (what was appended before stays in geom for the caller to free); a member collection (WKB form only; the BLOB form stops there) adds its own members
 * in order, up to VESK_MAX_COLLECTION_NESTING levels, deeper gives VESK_BODY_REFUSED. */
int veskDecodeGeometryBody(veskGeomColl *geom, veskBodyCursor *cursor, int code, int member_form);

#ifdef __cplusplus
}
#endif

#endif
