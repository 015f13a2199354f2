# The EPSG dataset fillers are generated from the committed table quorvex/srs/data/epsg.tsv,
# one translation unit per filler (tools/srs/emit_fillers.py).
set(_srs_fillers
  fill_srs_2000_2100 fill_srs_2101_2208 fill_srs_2209_2324 fill_srs_2325_2425
  fill_srs_2426_2526 fill_srs_2527_2627 fill_srs_2628_2728 fill_srs_2729_2829
  fill_srs_2830_2930 fill_srs_2931_3035 fill_srs_3036_3138 fill_srs_3140_3243
  fill_srs_3244_3345 fill_srs_3346_3446 fill_srs_3447_3547 fill_srs_3548_3648
  fill_srs_3649_3749 fill_srs_3750_3889 fill_srs_3890_4063 fill_srs_4071_4212
  fill_srs_4213_4315 fill_srs_4316_4529 fill_srs_4530_4654 fill_srs_4655_4755
  fill_srs_4756_4904 fill_srs_5013_5304 fill_srs_5305_5575 fill_srs_5576_6053
  fill_srs_6054_6344 fill_srs_6345_6465 fill_srs_6466_6566 fill_srs_6567_6708
  fill_srs_6709_20437 fill_srs_20438_22236 fill_srs_22275_24311 fill_srs_24312_26720
  fill_srs_26721_26852 fill_srs_26853_26980 fill_srs_26981_28358 fill_srs_28402_29375
  fill_srs_29377_31466 fill_srs_31467_32056 fill_srs_32057_32204 fill_srs_32205_32345
  fill_srs_32346_32526 fill_srs_32527_32560)
set(_srs_dir ${PROJECT_SOURCE_DIR}/quorvex/srs)
set(_srs_out ${PROJECT_BINARY_DIR}/generated/srs)
set(_srs_sources)
foreach(_f IN LISTS _srs_fillers)
  list(APPEND _srs_sources ${_srs_out}/${_f}.cpp)
endforeach()
add_custom_command(
  OUTPUT ${_srs_sources}
  COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/tools/srs/emit_fillers.py
          ${_srs_dir}/data/epsg.tsv ${_srs_out} ${_srs_fillers}
  DEPENDS ${_srs_dir}/data/epsg.tsv ${PROJECT_SOURCE_DIR}/tools/srs/emit_fillers.py
  COMMENT "Generating the EPSG dataset fillers"
  VERBATIM)
target_sources(${TARGET} PRIVATE ${_srs_sources})
# The generated units are large constant tables; optimising them buys nothing.
set_source_files_properties(${_srs_sources} PROPERTIES COMPILE_OPTIONS "-O0;-g0")
