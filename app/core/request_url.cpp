/*
 * Turns a service's online resource into a prefix onto which a request's parameters can be
 * appended directly. The query is split at each '&', a piece whose key is on a fixed list is
 * dropped, and each piece that stays is written back with a '&' after it.
 */
#include "app/core/request_url.h"

#include <array>
#include <cctype>
#include <string_view>

namespace orvanta {
namespace {

constexpr std::array<std::string_view, 21> kRequestOwnKeys = {
    "SERVICE", "REQUEST", "VERSION", "LAYERS", "QUERY_LAYERS", "STYLES",      "SRS",     "CRS",
    "BBOX",    "WIDTH",   "HEIGHT",  "FORMAT", "INFO_FORMAT",  "TRANSPARENT", "BGCOLOR", "EXCEPTIONS",
    "X",       "Y",       "I",       "J",      "FEATURE_COUNT"};

// The casts matter: std::toupper is undefined for a negative char, which a byte above 127 can be.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool SetByTheRequest(std::string_view parameter) {
  // Without a '=', find gives npos and the whole piece is the key, so a bare "service" is dropped
  // as well.
  const std::string_view key = parameter.substr(0, parameter.find('='));
  for (std::string_view own : kRequestOwnKeys)
    if (SameNoCase(key, own)) return true;
  return false;
}

}  // namespace

std::string RequestBaseUrl(const char *online_resource) {
  if (online_resource == nullptr) return std::string();
  const std::string_view url = online_resource;
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::string(url);
  // A fragment is never sent: it goes (the request's parameters follow the query).
  const std::size_t hash = url.find('#', question);
  const std::string_view query =
      url.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos : hash - question - 1);
  std::string out(url.substr(0, question + 1));
  std::size_t start = 0;
  // With <=, a query that is empty or ends in '&' gives one last empty piece, which is skipped.
  // "w?map=a&service=WMS&" becomes "w?map=a&", and "w?service=WMS" becomes "w?".
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view parameter = query.substr(start, end - start);
    if (!parameter.empty() && !SetByTheRequest(parameter)) {
      out += parameter;
      out += '&';
    }
    start = end + 1;
  }
  return out;
}

}  // namespace orvanta
