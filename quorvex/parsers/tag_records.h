/*
 * The records of the tag reader shared by the KML and GML parsers, and the registry codes
 * of those parsers. Names, attribute values and number texts are copies, so the records
 * outlive the scanner.
 */
#ifndef QUORVEX_PARSERS_TAG_RECORDS_H
#define QUORVEX_PARSERS_TAG_RECORDS_H

#include <stddef.h>

#include "quorvex/parsers/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VESK_TAG_OPEN 1
#define VESK_TAG_EMPTY 2
#define VESK_TAG_CLOSE 3

/* Registry codes of the tree grammars. */
#define VT_CODE_POINTS 1 /* a vertex list being gathered */
#define VT_CODE_COLLECTION 2
#define VT_CODE_RINGS 3
#define VT_CODE_TAG 4
#define VT_CODE_NUMBER 5
#define VT_CODE_ATTR 6

typedef struct veskTagNumber {
  char *text;
  size_t length;
  struct veskTagNumber *next;
} veskTagNumber;

typedef struct veskTagAttr {
  char *name;
  char *value;
  struct veskTagAttr *next;
} veskTagAttr;

typedef struct veskTag {
  char *name;
  int kind;
  veskTagAttr *attributes;
  veskTagNumber *numbers;
  struct veskTag *next;
} veskTag;

veskTag *vesk_tag_new(veskParseState *state, const veskTokenValue *name, int kind, veskTagAttr *attributes,
                      veskTagNumber *numbers);
veskTag *vesk_tag_link(veskTag *first, veskTag *rest);
veskTagAttr *vesk_tag_attr_new(veskParseState *state, const veskTokenValue *name, const veskTokenValue *quoted);
veskTagAttr *vesk_tag_attr_link(veskTagAttr *first, veskTagAttr *rest);
veskTagNumber *vesk_tag_number_new(veskParseState *state, const veskTokenValue *text);
veskTagNumber *vesk_tag_number_link(veskTagNumber *first, veskTagNumber *rest);

/* Frees one tag with its attributes and number texts (not the tags after it). */
void vesk_tag_free(void *tag);

/* The free routines of the tree grammars' codes, indexed by code. */
extern const veskRegistryFree vesk_vt_free_by_code[7];

/* Runs the tag reader over text with the scanner of the given prefix's ops; on return the
 * state holds the error flag, the first tag (as result) and every record registered. */
void vesk_tag_read(const veskParserOps *ops, veskParseState *state, const char *text);

#ifdef __cplusplus
}
#endif

#endif
