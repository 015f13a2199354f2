# The three libraries and the loadable SQLite module as installable products: shared libraries
# that export exactly the declarations of their installed headers (each carries the library's
# export marker, QUORVEX_API / HV2_API / LEDGRA_API; everything else is compiled with hidden
# visibility; a linker version script on the public prefixes also keeps out the weak instances
# of the standard library's templates, which libstdc++ declares with default visibility), their
# public headers, pkg-config files and a CMake package (`find_package(Orvanta)`).
# The component libraries themselves stay static archives for the viewer and the tests.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVANTA_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/orvanta)

# The headers an umbrella header brings in, followed through its #include "lib/..." lines:
# what a program that includes the umbrella needs installed.
function(orvanta_public_headers out)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _header)
    if(_header IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${_header} _lines REGEX "^#include \"(ledgra|quorvex|halvane)/")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _included "${_line}")
      list(APPEND _todo ${_included})
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# A library's objects (shared by its static archive and its shared library) export nothing but
# what carries the export marker.
function(orvanta_hidden_visibility target)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# orvanta_product_library(NAME name COMPONENT static-target VERSION x.y.z DESCRIPTION text
#   EXPORT_PATTERNS glob... UMBRELLA header [EXTRA_HEADERS header...] [PUBLIC targets...] [PRIVATE targets...]
#   [PC_REQUIRES modules] [PC_REQUIRES_PRIVATE modules])
# The umbrella's headers of the other libraries are installed by those libraries.
function(orvanta_product_library)
  cmake_parse_arguments(P "" "NAME;COMPONENT;VERSION;DESCRIPTION;UMBRELLA;PC_REQUIRES;PC_REQUIRES_PRIVATE"
    "EXPORT_PATTERNS;EXTRA_HEADERS;PUBLIC;PRIVATE" ${ARGN})
  orvanta_public_headers(_headers ${P_UMBRELLA} ${P_EXTRA_HEADERS})
  orvanta_hidden_visibility(${P_COMPONENT})
  list(FILTER _headers INCLUDE REGEX "^${P_NAME}/")
  # The installed headers, for the checks that compile each alone and compare them with the exports.
  set_property(GLOBAL APPEND PROPERTY ORVANTA_INSTALLED_HEADERS ${_headers})
  string(REPLACE ";" "\n" _header_lines "${_headers}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/installed_headers/${P_NAME}.txt CONTENT "${_header_lines}\n")
  set(_shared ${P_NAME}_shared)
  set(ORVANTA_EXPORT_PATTERNS "")
  foreach(_pattern IN LISTS P_EXPORT_PATTERNS)
    string(APPEND ORVANTA_EXPORT_PATTERNS "    ${_pattern};\n")
  endforeach()
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.map)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/products/exports.map.in ${_map} @ONLY)

  add_library(${_shared} SHARED $<TARGET_OBJECTS:${P_COMPONENT}>)
  add_library(Orvanta::${P_NAME} ALIAS ${_shared})
  set_target_properties(${_shared} PROPERTIES OUTPUT_NAME ${P_NAME} EXPORT_NAME ${P_NAME}
    VERSION ${P_VERSION} LINK_DEPENDS ${_map})
  string(REGEX MATCH "^[0-9]+" _major ${P_VERSION})
  # The package configuration names each library's version (cached: the package is written
  # once every library is defined, from the top folder's scope).
  set(ORVANTA_${P_NAME}_VERSION ${P_VERSION} CACHE INTERNAL "version of ${P_NAME}")
  # Installed side by side, the libraries find each other (libhalvane needs libquorvex, which
  # needs libledgra) from their own folder, whatever the program's own search path.
  set_target_properties(${_shared} PROPERTIES SOVERSION ${_major} INSTALL_RPATH "$ORIGIN")
  target_link_options(${_shared} PRIVATE -Wl,--version-script=${_map})
  target_link_libraries(${_shared} PUBLIC ${P_PUBLIC} PRIVATE ${P_PRIVATE})
  target_include_directories(${_shared} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${_shared} EXPORT OrvantaTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(_header IN LISTS _headers)
    get_filename_component(_dir ${_header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_dir})
  endforeach()
  # Relocatable: the prefix is found from the .pc file's own place.
  file(RELATIVE_PATH ORVANTA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/products/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# The loadable module: the whole of Quorvex linked in, the entry point its only export.
function(orvanta_sqlite_module)
  cmake_parse_arguments(P "" "NAME;SOURCE" "LIBS" ${ARGN})
  set(ORVANTA_EXPORT_PATTERNS "    sqlite3_extension_init;\n")
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}_module.map)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/products/exports.map.in ${_map} @ONLY)
  add_library(${P_NAME} MODULE ${P_SOURCE})
  orvanta_hidden_visibility(${P_NAME})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
  target_link_options(${P_NAME} PRIVATE -Wl,--version-script=${_map})
  set_target_properties(${P_NAME} PROPERTIES PREFIX "" OUTPUT_NAME quorvex LINK_DEPENDS ${_map})
  orvanta_warnings(${P_NAME})
  install(TARGETS ${P_NAME} LIBRARY DESTINATION ${ORVANTA_MODULE_DIR})
endfunction()

# The CMake package, once every product library is defined.
function(orvanta_product_package)
  install(EXPORT OrvantaTargets NAMESPACE Orvanta:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/products/OrvantaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/OrvantaConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta
    PATH_VARS ORVANTA_MODULE_DIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvantaConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/OrvantaConfig.cmake ${PROJECT_BINARY_DIR}/OrvantaConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)
endfunction()
