// The "SRID=n;" prefix of extended WKT.
#ifndef QUORVEX_PARSERS_EWKT_PREFIX_H
#define QUORVEX_PARSERS_EWKT_PREFIX_H

namespace quorvex {

/* The prefix's SRID and, in *offset, the index after its ";"; -1 and 0 when the text has
 * no valid prefix (no ";", not "SRID=" then an optional sign and digits, more than 1023
 * bytes other than blanks before the ";", or a value outside the 32-bit range). */
int ewktParseSridPrefix(const char *text, int *offset);

}  // namespace quorvex

#endif
