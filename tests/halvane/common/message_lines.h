// The lines the library hands its message handler while a MessageLines lives (one per message,
// line end included), for tests that check what a call says.
#ifndef TESTS_HALVANE_COMMON_MESSAGE_LINES_H
#define TESTS_HALVANE_COMMON_MESSAGE_LINES_H

#include <string>
#include <vector>

#include "halvane/raster/raster.h"

namespace hv2test {

struct MessageLines {
  std::vector<std::string> got;
  MessageLines() {
    hv2_set_message_handler([](void *context,
                               const char *m) { static_cast<MessageLines *>(context)->got.push_back(m); },
                            this);
  }
  ~MessageLines() { hv2_set_message_handler(nullptr, nullptr); }
  MessageLines(const MessageLines &) = delete;
  MessageLines &operator=(const MessageLines &) = delete;
  // Every line, in order, as one text.
  std::string all() const {
    std::string text;
    for (const auto &line : got) text += line;
    return text;
  }
};

}  // namespace hv2test

#endif
