# Every third-party library the components link, found once for the whole build.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
pkg_check_modules(PROJ REQUIRED IMPORTED_TARGET proj)
pkg_check_modules(RTTOPO REQUIRED IMPORTED_TARGET rttopo)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf cairo-svg)

# libgeotiff and giflib ship no pkg-config file on Debian 12.
find_path(GEOTIFF_INCLUDE_DIR geotiff.h PATH_SUFFIXES geotiff REQUIRED)
find_library(GEOTIFF_LIBRARY geotiff REQUIRED)
add_library(Orvanta::geotiff INTERFACE IMPORTED)
target_include_directories(Orvanta::geotiff INTERFACE ${GEOTIFF_INCLUDE_DIR})
target_link_libraries(Orvanta::geotiff INTERFACE ${GEOTIFF_LIBRARY} PkgConfig::TIFF)

find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
add_library(Orvanta::gif INTERFACE IMPORTED)
target_include_directories(Orvanta::gif INTERFACE ${GIF_INCLUDE_DIR})
target_link_libraries(Orvanta::gif INTERFACE ${GIF_LIBRARY})

find_program(PYTHON3 /usr/bin/python3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

if(ORVANTA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORVANTA_BENCH)
  find_package(benchmark REQUIRED)
endif()
