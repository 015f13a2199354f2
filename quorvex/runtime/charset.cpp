// Character-set conversion over iconv: the system's default character set, in-place
// conversion of a text, and reusable converters to UTF-8.
#include <iconv.h>
#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "quorvex/runtime/charset.h"

namespace {

bool usable(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Every name handed out stays valid for the life of the process, whichever thread asked and
// whatever the locale later becomes: names are kept once each, under a lock.
std::mutex g_charset_mutex;
std::set<std::string> &charsetNames() {
  static auto *names = new std::set<std::string>;
  return *names;
}

}  // namespace

extern "C" {

const char *veskGetLocaleCharset(void) {
  std::lock_guard<std::mutex> lock(g_charset_mutex);
  const char *cs = nl_langinfo(CODESET);
  // The C library's name for plain 7-bit text is given under its common name.
  if (cs == nullptr || *cs == '\0' || std::strcmp(cs, "ANSI_X3.4-1968") == 0) cs = "ASCII";
  try {
    return charsetNames().emplace(cs, ::strnlen(cs, 127)).first->c_str();
  } catch (const std::bad_alloc &) {
    return "ASCII";
  }
}

int veskConvertCharset(char **buf, const char *fromCs, const char *toCs) {
  if (buf == nullptr || *buf == nullptr || fromCs == nullptr || toCs == nullptr) return 0;
  iconv_t cd = iconv_open(toCs, fromCs);
  if (!usable(cd)) return 0;
  try {
    std::vector<char> out(65536);
    char *in_p = *buf;
    std::size_t in_left = std::strlen(*buf);
    const std::size_t in_len = in_left;
    char *out_p = out.data();
    std::size_t out_left = out.size() - 1;  // the converted text may take at most 65,535 bytes
    const bool ok = iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<std::size_t>(-1) &&
                    iconv(cd, nullptr, nullptr, &out_p, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) return 0;
    const std::size_t n = static_cast<std::size_t>(out_p - out.data());
    // The caller's text must have room for the result; a longer result than the source
    // could only be written over memory that is not known to exist, so it is refused.
    if (n > in_len) return 0;
    std::memcpy(*buf, out.data(), n);
    (*buf)[n] = '\0';
    return 1;
  } catch (...) {
    iconv_close(cd);
    return 0;
  }
}

void *veskCreateUTF8Converter(const char *fromCS) {
  if (fromCS == nullptr) return nullptr;
  iconv_t cd = iconv_open("UTF-8", fromCS);
  if (!usable(cd)) return nullptr;
  return cd;
}

void veskFreeUTF8Converter(void *cvtCS) {
  if (cvtCS != nullptr) iconv_close(static_cast<iconv_t>(cvtCS));
}

char *veskConvertToUTF8(void *cvtCS, const char *buf, int len, int *err) {
  if (err != nullptr) *err = 0;
  if (cvtCS == nullptr || len < 0 || (buf == nullptr && len > 0)) {
    if (err != nullptr) *err = 1;
    return nullptr;
  }
  const std::size_t cap = 4 * static_cast<std::size_t>(len) + 1;
  char *out = static_cast<char *>(std::malloc(cap));
  if (out == nullptr) {
    if (err != nullptr) *err = 1;
    return nullptr;
  }
  char *in_p = const_cast<char *>(buf);
  std::size_t in_left = static_cast<std::size_t>(len);
  char *out_p = out;
  std::size_t out_left = cap - 1;
  if (len > 0 &&
      iconv(static_cast<iconv_t>(cvtCS), &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
    std::free(out);
    if (err != nullptr) *err = 1;
    return nullptr;
  }
  *out_p = '\0';
  return out;
}

}  // extern "C"
