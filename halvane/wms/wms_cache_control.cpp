// How long the raw-document cache may keep a capabilities answer: the freshness lifetime a
// private cache gives it. Cache-Control is read directive by directive as HTTP writes it (a
// comma-separated list of tokens, each with an optional token or quoted-string argument), never
// searched as text, so that an extension directive or a quoted argument that happens to hold
// "max-age=" or "no-cache" changes nothing. Then Expires less Date; else the default.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "halvane/wms/wms_internal.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A token character (RFC 9110 tchar).
bool is_tchar(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

// A byte a quoted string may hold as it is, or after a backslash (qdtext, quoted-pair).
bool is_quoted_text(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c == '\t' || c >= 0x20 ? c != 0x7f : false;
}

struct Directive {
  std::string name;  // lower case
  std::string argument;
  bool has_argument = false;
  bool well_formed = true;  // the element follows the grammar
};

// Calls `each` with the elements of a Cache-Control list, in order, one at a time (a server's
// list of a million empty directives is never held at once); `each` returns false to stop.
// Empty elements (",,") are skipped, as lists allow; an element that breaks the grammar is
// given, marked, up to the next comma outside a quoted string, so that the directives after it
// are still read.
template <typename Each>
void for_each_directive(std::string_view text, Each &&each) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && (is_blank(text[i]) || text[i] == ',')) i++;
    if (i >= n) break;
    Directive d;
    const size_t name_start = i;
    while (i < n && is_tchar(text[i])) i++;
    d.name = hv2wms::lower_text(std::string(text.substr(name_start, i - name_start)));
    if (d.name.empty()) d.well_formed = false;
    if (d.well_formed && i < n && text[i] == '=') {
      i++;
      d.has_argument = true;
      if (i < n && text[i] == '"') {
        i++;
        bool closed = false;
        while (i < n) {
          const char c = text[i];
          if (c == '"') {
            i++;
            closed = true;
            break;
          }
          if (c == '\\' && i + 1 < n && is_quoted_text(text[i + 1])) {
            d.argument += text[i + 1];
            i += 2;
            continue;
          }
          if (c == '\\' || !is_quoted_text(c)) d.well_formed = false;
          d.argument += c;
          i++;
        }
        if (!closed) d.well_formed = false;
      } else {
        const size_t start = i;
        while (i < n && is_tchar(text[i])) i++;
        d.argument = std::string(text.substr(start, i - start));
        if (d.argument.empty()) d.well_formed = false;
      }
    }
    while (i < n && is_blank(text[i])) i++;
    if (i < n && text[i] != ',') {
      d.well_formed = false;
      bool quoted = false;
      while (i < n && (quoted || text[i] != ',')) {
        if (quoted && text[i] == '\\' && i + 1 < n)
          i++;
        else if (text[i] == '"')
          quoted = !quoted;
        i++;
      }
    }
    if (!each(d)) return;
  }
}

// The seconds of a max-age argument (delta-seconds: digits only), at most the longest
// lifetime (a number past what can be held is that too); -1 when it is no such number.
int64_t delta_seconds(const Directive &d) {
  if (!d.well_formed || !d.has_argument || d.argument.empty()) return -1;
  int64_t seconds = 0;
  for (const char c : d.argument) {
    if (c < '0' || c > '9') return -1;
    if (seconds < hv2wms::kDocumentLongestLifetime) seconds = seconds * 10 + (c - '0');
  }
  return std::min(seconds, hv2wms::kDocumentLongestLifetime);
}

}  // namespace

int64_t hv2wms::document_lifetime(const hv2_wms_buffer *headers, int64_t now) {
  if (headers == nullptr) return kDocumentLifetime;
  // no-store and no-cache (in any form: the field names of its qualified form are not read)
  // forbid reuse without asking, whatever else the list says; the first max-age counts, and
  // one that is no number makes the answer stale; s-maxage is for shared caches and every
  // directive this cache does not know is ignored.
  bool has_max_age = false, forbidden = false;
  int64_t max_age = 0;
  for_each_directive(header_list(headers, "Cache-Control"), [&](const Directive &d) {
    if (d.name == "no-store" || d.name == "no-cache") {
      forbidden = true;
      return false;
    }
    if (d.name == "max-age" && !has_max_age) {
      has_max_age = true;
      max_age = std::max<int64_t>(delta_seconds(d), 0);
    }
    return true;
  });
  if (forbidden) return 0;
  if (has_max_age) return max_age;
  auto value = [headers](const char *name) {
    std::string text;
    if (char *v = hv2wms::header_value(headers, name)) {
      text = hv2wms::lower_text(v);
      std::free(v);
    }
    return text;
  };
  const std::string expires = value("Expires");
  if (!expires.empty()) {
    // An Expires that is no date means "already expired".
    const time_t when = curl_getdate(expires.c_str(), nullptr);
    if (when < 0) return 0;
    const std::string date = value("Date");
    const time_t sent = date.empty() ? -1 : curl_getdate(date.c_str(), nullptr);
    const int64_t base = sent >= 0 ? static_cast<int64_t>(sent) : now;
    return std::clamp<int64_t>(static_cast<int64_t>(when) - base, 0, kDocumentLongestLifetime);
  }
  return kDocumentLifetime;
}
