/* The tag reader behind the KML and GML parsers: a flat chain of tags in document order,
 * each opening tag carrying the number texts that follow it. */
%name quorvex_TagParse
%token_prefix TAG_
%extra_argument { veskParseState *state }
%token_type { veskTokenValue * }
%default_type { void * }
%stack_size 0
%syntax_error { (void)yymajor; (void)yyminor; vesk_parser_syntax_error(state); }
%stack_overflow { vesk_parser_stack_overflow(state); }
%include {
#include <stddef.h>
#include <stdlib.h>
#include "quorvex/parsers/engine.h"
#include "quorvex/parsers/tag_records.h"
#define YYSTACKLIMIT VESK_PARSER_STACK_LIMIT
}

%token FINAL SLASH GT LT NAME EQUALS QUOTED NUMBERS.

%type tag { veskTag * }
%type chain { veskTag * }
%type chain_tail { veskTag * }
%type tag_start { veskTokenValue * }
%type end_tag { veskTokenValue * }
%type tag_name { veskTokenValue * }
%type attribute { veskTagAttr * }
%type attribute_run { veskTagAttr * }
%type attribute_tail { veskTagAttr * }
%type number_text { veskTagNumber * }
%type number_run { veskTagNumber * }
%type number_tail { veskTagNumber * }

start ::= input.
input ::= .
input ::= input statement FINAL.
statement ::= document.
document ::= sequence.
sequence ::= tag(T). { state->result = T; }
sequence ::= chain(T). { state->result = T; }
chain(A) ::= tag(X) tag(Y) chain_tail(T). { A = vesk_tag_link(X, vesk_tag_link(Y, T)); }
chain_tail(A) ::= . { A = NULL; }
chain_tail(A) ::= tag(X) chain_tail(T). { A = vesk_tag_link(X, T); }

tag(A) ::= tag_start(N) SLASH GT. { A = vesk_tag_new(state, N, VESK_TAG_EMPTY, NULL, NULL); }
tag(A) ::= tag_start(N) attribute(L) SLASH GT. { A = vesk_tag_new(state, N, VESK_TAG_EMPTY, L, NULL); }
tag(A) ::= tag_start(N) attribute_run(L) SLASH GT. { A = vesk_tag_new(state, N, VESK_TAG_EMPTY, L, NULL); }
tag(A) ::= tag_start(N) GT. { A = vesk_tag_new(state, N, VESK_TAG_OPEN, NULL, NULL); }
tag(A) ::= tag_start(N) GT number_text(T). { A = vesk_tag_new(state, N, VESK_TAG_OPEN, NULL, T); }
tag(A) ::= tag_start(N) GT number_run(T). { A = vesk_tag_new(state, N, VESK_TAG_OPEN, NULL, T); }
tag(A) ::= tag_start(N) attribute(L) GT. { A = vesk_tag_new(state, N, VESK_TAG_OPEN, L, NULL); }
tag(A) ::= tag_start(N) attribute(L) GT number_text(T). { A = vesk_tag_new(state, N, VESK_TAG_OPEN, L, T); }
tag(A) ::= tag_start(N) attribute(L) GT number_run(T). { A = vesk_tag_new(state, N, VESK_TAG_OPEN, L, T); }
tag(A) ::= tag_start(N) attribute_run(L) GT. { A = vesk_tag_new(state, N, VESK_TAG_OPEN, L, NULL); }
tag(A) ::= tag_start(N) attribute_run(L) GT number_text(T). { A = vesk_tag_new(state, N, VESK_TAG_OPEN, L, T); }
tag(A) ::= tag_start(N) attribute_run(L) GT number_run(T). { A = vesk_tag_new(state, N, VESK_TAG_OPEN, L, T); }
tag(A) ::= end_tag(N). { A = vesk_tag_new(state, N, VESK_TAG_CLOSE, NULL, NULL); }

tag_start(A) ::= LT tag_name(N). { A = N; }
end_tag(A) ::= LT SLASH tag_name(N) GT. { A = N; }
tag_name(A) ::= NAME(N). { A = N; }

attribute(A) ::= NAME(N) EQUALS QUOTED(V). { A = vesk_tag_attr_new(state, N, V); }
attribute_run(A) ::= attribute(X) attribute(Y) attribute_tail(T). { A = vesk_tag_attr_link(X, vesk_tag_attr_link(Y, T)); }
attribute_tail(A) ::= . { A = NULL; }
attribute_tail(A) ::= attribute(X) attribute_tail(T). { A = vesk_tag_attr_link(X, T); }

number_text(A) ::= NUMBERS(N). { A = vesk_tag_number_new(state, N); }
number_run(A) ::= number_text(X) number_text(Y) number_tail(T). { A = vesk_tag_number_link(X, vesk_tag_number_link(Y, T)); }
number_tail(A) ::= . { A = NULL; }
number_tail(A) ::= number_text(X) number_tail(T). { A = vesk_tag_number_link(X, T); }
