// Credentials never leave the client in a text: every reason names URLs (the request's, its
// redirects', the proxy's) and libcurl's own messages quote them as written, so each text is
// masked before it is handed out: the password of any user:password@ in it becomes ***, and
// so does every other spelling of the passwords the caller gave (percent-decoded, and the
// base64 of user:password that Basic authentication sends).
#include <cstring>
#include <string>
#include <vector>

#include "halvane/wms/wms_internal.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string base64(const std::string &in) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Where the authority of a URL-like text starting at `from` ends.
size_t authority_end(const std::string &text, size_t from) {
  size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\'' || c == '"' ||
        c == '<' || c == '>' || c == ')')
      break;
    i++;
  }
  return i;
}

// The user and password of a URL (with or without a scheme), when it has a password.
bool credentials_of(const char *url, std::string *user, std::string *password) {
  if (url == nullptr) return false;
  const std::string text = url;
  size_t start = 0;
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos) start = scheme + 3;
  const size_t end = authority_end(text, start);
  const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return false;
  const size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon > at) return false;
  *user = text.substr(start, colon - start);
  *password = text.substr(colon + 1, at - colon - 1);
  return !password->empty();
}

void replace_all(std::string &text, const std::string &secret, const std::string &with) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + with.size()))
    text.replace(at, secret.size(), with);
}

}  // namespace

std::string hv2wms::mask_credentials(const std::string &text, std::initializer_list<const char *> urls) {
  std::string out = text;
  // Every user:password@ inside any URL the text quotes.
  for (size_t from = 0;;) {
    const size_t scheme = out.find("://", from);
    if (scheme == std::string::npos) break;
    const size_t start = scheme + 3;
    const size_t end = authority_end(out, start);
    const size_t at = end > start ? out.rfind('@', end - 1) : std::string::npos;
    if (at != std::string::npos && at >= start) {
      const size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at && out.compare(colon + 1, at - colon - 1, "***") != 0) {
        out.replace(colon + 1, at - colon - 1, "***");
        from = colon + 4;
        continue;
      }
    }
    from = start;
  }
  // The passwords the caller's URLs hold, in every form a message could carry them.
  for (const char *url : urls) {
    std::string user, password;
    if (!credentials_of(url, &user, &password)) continue;
    const std::string decoded_user = percent_decoded(user), decoded = percent_decoded(password);
    replace_all(out, user + ":" + password, user + ":***");
    replace_all(out, decoded_user + ":" + decoded, decoded_user + ":***");
    replace_all(out, base64(user + ":" + password), "***");
    replace_all(out, base64(decoded_user + ":" + decoded), "***");
    // A password alone is masked wherever it stands, unless it is too short to tell from
    // the words around it.
    for (const std::string &p : {password, decoded})
      if (p.size() >= 3) replace_all(out, p, "***");
  }
  return out;
}
