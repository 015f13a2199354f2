// Internal: PROJ.4 texts that may be handed to PROJ.
#ifndef QUORVEX_GEOMETRY_PROJ_TEXT_GUARD_HPP
#define QUORVEX_GEOMETRY_PROJ_TEXT_GUARD_HPP

#include <string_view>

namespace quorvex {

// False when the definition names a file by path: a grid (+nadgrids, +geoidgrids, +grids,
// +xy_grids, +z_grids), an init file (+init) or a model (+file) whose name holds a "/" or a
// "\", starts with "." or "~", or is a URL. Such texts come from databases (spatial_ref_sys)
// that anybody may have written; bare names are still found through PROJ's own search path,
// so "+nadgrids=@null" and the grids that come with PROJ keep working, unless what such a name
// finds (PROJ also tries it in the current directory) is not a regular file.
bool projTextNamesOnlyKnownFiles(std::string_view definition);

}  // namespace quorvex

#endif
