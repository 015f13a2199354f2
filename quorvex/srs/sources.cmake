# The EPSG dataset fillers are generated from the committed table quorvex/srs/data/epsg.tsv,
# one translation unit per filler, and the list of fillers (fillers.inc) that the catalogue and
# its tests read (tools/srs/emit_fillers.py decides the units; the build asks it for their names).
set(_srs_dir ${PROJECT_SOURCE_DIR}/quorvex/srs)
set(_srs_out ${PROJECT_BINARY_DIR}/generated/srs)
execute_process(
  COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/tools/srs/emit_fillers.py --names ${_srs_dir}/data/epsg.tsv
  OUTPUT_VARIABLE _srs_fillers RESULT_VARIABLE _srs_rc)
if(NOT _srs_rc EQUAL 0)
  message(FATAL_ERROR "tools/srs/emit_fillers.py cannot read quorvex/srs/data/epsg.tsv")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_srs_dir}/data/epsg.tsv ${PROJECT_SOURCE_DIR}/tools/srs/emit_fillers.py)
set(_srs_sources)
foreach(_f IN LISTS _srs_fillers)
  list(APPEND _srs_sources ${_srs_out}/${_f}.cpp)
endforeach()
add_custom_command(
  OUTPUT ${_srs_sources} ${_srs_out}/fillers.inc
  COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/tools/srs/emit_fillers.py
          ${_srs_dir}/data/epsg.tsv ${_srs_out}
  DEPENDS ${_srs_dir}/data/epsg.tsv ${PROJECT_SOURCE_DIR}/tools/srs/emit_fillers.py
  COMMENT "Generating the EPSG dataset fillers"
  VERBATIM)
target_sources(${TARGET} PRIVATE ${_srs_sources} ${_srs_out}/fillers.inc)
# The generated units are large constant tables; optimising them buys nothing.
set_source_files_properties(${_srs_sources} PROPERTIES COMPILE_OPTIONS "-O0;-g0")
