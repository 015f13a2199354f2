/*
 * The one text-to-number routine of Quorvex: every reader of numbers in text (parsers,
 * file readers, SQL helpers) goes through it, so that "." is the decimal separator under
 * any locale.
 *
 * It reads like the C library's strtod under the "C" locale: leading white space is skipped,
 * then the longest leading decimal number (optional sign, digits, optional "." and digits,
 * optional exponent, or "inf"/"infinity") is read and the rest ignored; a text without a
 * number gives 0. The spellings "nan" (any case), "1.#QNAN", "-1.#QNAN", "1.#IND" and
 * "-1.#IND" read as not-a-number. Values beyond the double range give plus or minus
 * infinity, values too small give a signed zero. No locale is consulted.
 *
 * Installed beside the umbrella header (plain C): Halvane reads its text numbers through it.
 */
#ifndef QUORVEX_RUNTIME_NUMBERS_H
#define QUORVEX_RUNTIME_NUMBERS_H

#include "quorvex/quorvex_export.h"
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number at the start of the NUL-terminated text; 0 when there is none or text is NULL. */
QUORVEX_API double veskParseNumber(const char *text);

/* The same over the first length bytes of text (no NUL needed). *consumed (when not NULL)
 * receives the number of bytes read, white space included; 0 when no number was found. */
QUORVEX_API double veskParseNumberN(const char *text, size_t length, size_t *consumed);

#ifdef __cplusplus
}
#endif

#endif
