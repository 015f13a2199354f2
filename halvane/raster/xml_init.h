// libxml2's process-wide state, set up once by Halvane itself before any of its threads parse:
// libxml2 otherwise sets it up lazily in the first parse, which races when the decoding pool's
// first threads parse at once and no other library of the process has set it up.
#ifndef HALVANE_RASTER_XML_INIT_H
#define HALVANE_RASTER_XML_INIT_H

namespace hv2 {

void init_xml_parser();

}  // namespace hv2

#endif
