/*
 * Where Quorvex's messages go. The library reports failures to its caller (SQL errors, NULL
 * results, return codes); besides, the administration functions and readers write the
 * diagnostic lines that their documentation gives ("AddGeometryColumn() error: ..."). Those lines
 * all pass through one handler, process-wide: by default it writes them to standard error, as
 * they stand; a program may route them elsewhere (a log window, a file) or drop them.
 */
#ifndef QUORVEX_RUNTIME_MESSAGE_LOG_H
#define QUORVEX_RUNTIME_MESSAGE_LOG_H

#include "quorvex/quorvex_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one message, with its line end as written; `context` is the handler's own. */
typedef void (*quorvex_message_handler)(void *context, const char *message);

/* Installs `handler` for every later message of every connection (NULL restores the default,
 * standard error). Safe to call from any thread. */
QUORVEX_API void quorvex_set_message_handler(quorvex_message_handler handler, void *context);

#ifdef __cplusplus
}
#endif

#endif
