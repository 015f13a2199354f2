/*
 * The machinery shared by every geometry text parser: the per-call parse state, the
 * allocation registry of objects made by grammar actions, the token value list, and the
 * driver that pulls tokens from a generated scanner and pushes them into a generated
 * LALR(1) parser.
 *
 * Plain C so that the generated scanners and parsers can include it.
 */
#ifndef QUORVEX_PARSERS_ENGINE_H
#define QUORVEX_PARSERS_ENGINE_H

#include <stddef.h>
#include <setjmp.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Deepest parser stack any parse may use; a push beyond it fails the parse. */
#define VESK_PARSER_STACK_LIMIT 1000000

/* A text piece inside the scanner's copy of the input (not NUL-terminated). */
typedef struct veskTextPiece {
  const char *text;
  size_t length;
} veskTextPiece;

/* The value a token carries into the grammar. */
typedef struct veskTokenValue {
  union {
    double number;      /* number tokens */
    int srid;           /* reference-system names */
    veskTextPiece text; /* tokens that keep their text */
  } v;
} veskTokenValue;

typedef struct veskParserRegistry veskParserRegistry;
typedef void (*veskRegistryFree)(void *object);

/* Registry codes run from 1 to this value; 0 is never used. */
#define VESK_REGISTRY_MAX_CODE 7

typedef struct veskParseState {
  int error; /* 1 after a lexical or syntax error, an overflow or an allocation failure */
  int line;  /* kept by the scanners, read by nobody */
  int column;
  veskParserRegistry *registry;
  void *result;             /* the grammar's result (a collection, or the first tag) */
  veskTokenValue token;     /* written by the scanner for the token it returns */
  void *scanner;            /* the reentrant scanner of this call */
  const char *scanner_name; /* prefix of the scanner's messages */
  jmp_buf *scanner_fatal;   /* where a fatal scanner error goes, while the scanner runs */
  void *scanner_blocks;     /* every live block the scanner allocated */
  void *point_blocks;       /* the vertices the geometry grammars made, released together */
  veskRegistryFree free_by_code[VESK_REGISTRY_MAX_CODE + 1];
} veskParseState;

/* ---- Registry ---- */
/* Records a new object; 1 on success. When it cannot be recorded the object is freed at
 * once, the error flag is set and 0 is returned (the caller must not use the object). */
int vesk_registry_add(veskParseState *state, int code, void *object);
/* Drops the object's entry once a grammar action consumed it; unknown objects are ignored. */
void vesk_registry_forget(veskParseState *state, void *object);
/* Releases the registry; with free_objects set it first frees every object still recorded,
 * each exactly once, with the routine of its code. */
void vesk_registry_clean(veskParseState *state, int free_objects);

/* ---- Grammar hooks ---- */
void vesk_parser_syntax_error(veskParseState *state);
void vesk_parser_stack_overflow(veskParseState *state);

/* ---- Scanner support ---- */
/* Converts a number token admitted by a scanner rule (sign, digits, optional fraction). */
double vesk_scan_number(const char *text, size_t length);
/* A fatal scanner error: prints the message with the scanner's prefix and fails the parse. */
void vesk_scanner_fatal(veskParseState *state, const char *message);
/* The allocator behind every scanner: blocks are tracked so that none is lost when a
 * fatal error interrupts the scanner. */
void *vesk_scanner_alloc(veskParseState *state, size_t size);
void *vesk_scanner_realloc(veskParseState *state, void *block, size_t size);
void vesk_scanner_free(veskParseState *state, void *block);
void vesk_scanner_release_all(veskParseState *state);

/* One generated scanner and parser pair, as the driver sees it. */
typedef struct veskParserOps {
  const char *scanner_name;
  /* Creates the scanner over a copy of text[0..length); 0 on failure (message written). */
  int (*scan_begin)(veskParseState *state, const char *text, size_t length);
  /* Next token: positive code, 0 at the end, -1 for a rejected byte, -2 after a fatal error. */
  int (*scan_next)(veskParseState *state);
  void (*scan_end)(veskParseState *state);
  void *(*parser_alloc)(void *(*)(size_t));
  void (*parser_free)(void *, void (*)(void *));
  void (*parser_feed)(void *, int, veskTokenValue *, veskParseState *);
  /* 1 when every token value the grammar reads is read within a few tokens of its own (no
   * read token waits on the parser stack while a list goes by): the values then share a small
   * ring instead of living until the parse ends. 0 keeps every value. */
  int short_lived_values;
} veskParserOps;

/* Runs one parse of text[0..length) with the grammar's end-of-text code. On return the
 * state holds the error flag, the result and the registry; the scanner, parser and token
 * values are gone. */
void vesk_run_parser(const veskParserOps *ops, veskParseState *state, const char *text, size_t length, int end_code);

/* A fresh state with the free routine of every registry code of the grammar. */
void vesk_init_state(veskParseState *state, const veskRegistryFree *free_by_code, int codes);

#ifdef __cplusplus
}
#endif

#endif
