// libxml2 set up once for the whole process (xmlInitParser is safe to call again, but not from
// two threads at once while it runs for the first time).
#include "halvane/raster/xml_init.h"

#include <libxml/parser.h>

#include <mutex>

void hv2::init_xml_parser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}
