// The growable text buffer of the text writers, and the normalising step of number text.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/out_buffer.h"

extern "C" {

void veskOutBufferInitialize(veskOutBuffer *buf) {
  buf->Text = nullptr;
  buf->Length = 0;
  buf->Capacity = 0;
  buf->Failed = 0;
}

void veskOutBufferReset(veskOutBuffer *buf) {
  std::free(buf->Text);
  veskOutBufferInitialize(buf);
}

void veskAppendToOutBuffer(veskOutBuffer *buf, const char *text) {
  size_t n = std::strlen(text);
  long long free_room = static_cast<long long>(buf->Capacity) - buf->Length;
  // The extra 1 is the NUL, so a text exactly as long as the free room does not fit.
  if (static_cast<long long>(n) + 1 > free_room) {
    // The reserve widens with the capacity so that big texts are copied rarely.
    long long cap = buf->Capacity;
    long long want;
    // A first append of 10 characters asks for 10 + 1025 = 1035 bytes, which leaves 1024 free
    // after the text and its NUL. The sum is a long long so that the INT_MAX test sees it before
    // it is stored as an int.
    if (cap == 0)
      want = static_cast<long long>(n) + 1025;
    else if (cap <= 4196)
      want = cap + static_cast<long long>(n) + 4197;
    else if (cap <= 65536)
      want = cap + static_cast<long long>(n) + 65537;
    else
      want = cap + static_cast<long long>(n) + 1048577;
    if (n > static_cast<size_t>(INT_MAX) || want > INT_MAX) {
      // The old block stays as it was but this text is not in it; Failed records the gap.
      buf->Failed = 1;
      return;
    }
    auto *block = static_cast<char *>(std::malloc(static_cast<size_t>(want)));
    if (block == nullptr) {
      buf->Failed = 1;
      return;
    }
    if (buf->Text != nullptr) {
      // Leaves out the old NUL, because the final copy writes the new text there together with its
      // own NUL.
      std::memcpy(block, buf->Text, static_cast<size_t>(buf->Length));
      std::free(buf->Text);
    }
    buf->Text = block;
    buf->Capacity = static_cast<int>(want);
  }
  std::memcpy(buf->Text + buf->Length, text, n + 1);
  buf->Length += static_cast<int>(n);
}

void veskNormalizeNumberText(char *number) {
  size_t len = std::strlen(number);
  // Only zeros after a point may go: "120.00" becomes "120", while "100" keeps its zeros.
  if (std::strchr(number, '.') != nullptr) {
    while (len > 1 && number[len - 1] == '0') number[--len] = '\0';
    if (len > 1 && number[len - 1] == '.') number[--len] = '\0';
  }
  // Has to follow the stripping, which turns "-0.00" into "-0".
  if (std::strcmp(number, "-0") == 0) {
    std::strcpy(number, "0");
    return;
  }
  static const char *const nan_spellings[] = {"NaN", "-1.#QNAN", "1.#QNAN", "-1.#IND", "1.#IND"};
  for (const char *s : nan_spellings) {
    if (std::strcmp(number, s) == 0) {
      std::strcpy(number, "nan");
      return;
    }
  }
}

}  // extern "C"
