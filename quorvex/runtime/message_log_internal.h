// Writing a diagnostic line through the message handler (quorvex/runtime/message_log.h).
#ifndef QUORVEX_RUNTIME_MESSAGE_LOG_INTERNAL_H
#define QUORVEX_RUNTIME_MESSAGE_LOG_INTERNAL_H

#include "quorvex/runtime/message_log.h"

namespace quorvex {

// printf-style; the text is formatted in full, then handed over in one call.
void logMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A text as it stands.
void logText(const char *text);

}  // namespace quorvex

#endif
