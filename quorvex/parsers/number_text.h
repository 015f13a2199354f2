// Number texts of the parsers' token rules, converted and checked without the C locale.
#ifndef QUORVEX_PARSERS_NUMBER_TEXT_H
#define QUORVEX_PARSERS_NUMBER_TEXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value of a number text (optional sign, digits with an optional "." and digits or "."
 * and digits, optional exponent). */
double vesk_number_from_text(const char *text, size_t length);

/* 1 when the piece is an optional sign, then digits with at most one "." holding at least
 * one digit, then an optional exponent ("e" or "E", an optional sign, digits); 0 otherwise
 * ("-", ".", "+.", "1e" and "e5" are not numbers). */
int vesk_is_number_piece(const char *text, size_t length);

/* 1 when the value is a number that a coordinate may hold: neither infinite (a text beyond
 * the double range) nor NaN. */
int vesk_is_finite(double value);

/* Reads an optional sign and decimal digits as a 32-bit integer; 1 on success, 0 when
 * there are no digits or the value does not fit. *end receives the first unread byte. */
int vesk_read_int32(const char *text, size_t length, int *value, size_t *end);

#ifdef __cplusplus
}
#endif

#endif
