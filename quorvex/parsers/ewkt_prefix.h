// The "SRID=n;" prefix of extended WKT.
#ifndef QUORVEX_PARSERS_EWKT_PREFIX_H
#define QUORVEX_PARSERS_EWKT_PREFIX_H

#ifdef __cplusplus
extern "C" {
#endif

/* The prefix's SRID and, in *offset, the index after its ";"; -1 and 0 when the text has
 * no valid prefix (no ";", not "SRID=" then an optional sign and digits, more than 1023
 * bytes other than blanks before the ";", or a value outside the 32-bit range). */
int ewktParseSridPrefix(const char *text, int *offset);

#ifdef __cplusplus
}
#endif

#endif
