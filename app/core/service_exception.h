// What a capabilities answer without anything to choose means to the user: the reason a
// service exception report gives, or that the service offers no layer.
#ifndef ORVANTA_APP_CORE_SERVICE_EXCEPTION_H
#define ORVANTA_APP_CORE_SERVICE_EXCEPTION_H

#include <string>
#include <string_view>

#include "halvane/wms/wms.h"

namespace orvanta {

// The texts of the ServiceException elements of a WMS exception report (or the ExceptionText
// elements of an OWS one), each with surrounding whitespace removed and preceded by its code
// attribute in brackets when it has one, one per line; empty when the document is none.
std::string ServiceExceptionText(std::string_view document);

// A catalogue offers something to add: a layer, or a tiled group of a tile service.
bool CatalogHasContent(hv2_wms_catalog *catalog);

// The reason shown under "unable to get a WMS Catalog" for a catalogue without content, from
// the document it was parsed from (may be empty when it is not at hand).
std::string EmptyCatalogReason(std::string_view document);

// A transfer's error text as the user reads it: the transport library's prefix ("CURL error: ")
// gives way to what went wrong; other texts stay as they are.
std::string TransferReason(const std::string &error);

}  // namespace orvanta

#endif
