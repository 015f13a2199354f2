/* Stands first on the include path of the check below: the umbrella headers must compile
 * without GEOS's header (only quorvex/geometry/geos_bridge.h may include it). */
#error "a public umbrella header includes geos_c.h"
