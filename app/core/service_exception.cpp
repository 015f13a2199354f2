/*
 * Turns the outcome of a capabilities request into words for the user. Halvane's reader looks for
 * exception texts, and an empty result from it means that the document reports none.
 */
#include "app/core/service_exception.h"

#include <cstdlib>
#include <memory>

namespace orvanta {

std::string ServiceExceptionText(std::string_view document) {
  if (document.empty()) return std::string();
  // Halvane's reader is the one used for every answer a server sends: capabilities, images, tiles.
  std::unique_ptr<char, decltype(&std::free)> text(hv2_get_wms_exception_text(document.data(), document.size()),
                                                   &std::free);
  // The text is copied before the unique_ptr frees the reader's buffer.
  return text != nullptr ? std::string(text.get()) : std::string();
}

bool CatalogHasContent(hv2_wms_catalog *catalog) {
  if (catalog == nullptr) return false;
  // A tile service is judged by its tiled groups alone; its layer count is not consulted.
  if (hv2_is_wms_tile_service(catalog) != 0) return hv2_get_wms_tiled_groups_count(catalog) > 0;
  return hv2_get_wms_layers_count(catalog) > 0;
}

std::string EmptyCatalogReason(std::string_view document) {
  std::string reason = ServiceExceptionText(document);
  if (!reason.empty()) return "the service answered with an exception:\n" + reason;
  return "the service's answer lists no layer";
}

std::string TransferReason(const std::string &error) {
  static constexpr std::string_view kPrefix = "CURL error: ";
  // compare also copes with an error shorter than the prefix, which simply differs. "CURL error:
  // timed out\n" becomes "the server could not be reached: timed out".
  if (error.compare(0, kPrefix.size(), kPrefix) != 0) return error;
  std::string detail = error.substr(kPrefix.size());
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  return "the server could not be reached: " + detail;
}

}  // namespace orvanta
