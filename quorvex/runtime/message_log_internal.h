// Writing a diagnostic line through the message handler (quorvex/runtime/message_log.h).
#ifndef QUORVEX_RUNTIME_MESSAGE_LOG_INTERNAL_H
#define QUORVEX_RUNTIME_MESSAGE_LOG_INTERNAL_H

#include <string>

#include "quorvex/runtime/message_log.h"

namespace quorvex {

// Where messages go while no handler is installed from C (quorvex_messages() in SQL, for hosts
// that cannot call C): standard error, nowhere, or kept for quorvex_messages() to hand over.
enum class MessageOutput { StandardError, Off, Keep };
void setMessageOutput(MessageOutput output);
// The kept messages, oldest first, and the store emptied; false when none are kept.
bool takeKeptMessages(std::string &text);

// printf-style; the text is formatted in full, then handed over in one call.
void logMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A text as it stands.
void logText(const char *text);

}  // namespace quorvex

#endif
