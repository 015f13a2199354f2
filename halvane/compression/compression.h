/*
 * Halvane public interface: the compression codes of rasters, sections, coverage tiles and TIFF
 * files. halvane/raster/raster.h includes this header; what each code is called and where it may
 * be used is asked of the functions declared there (hv2_compression_name,
 * hv2_is_valid_compression, hv2_is_valid_encoding, hv2_is_valid_tile_encoding).
 */
#ifndef HALVANE_COMPRESSION_H
#define HALVANE_COMPRESSION_H

/* Compressions. There are no codes 0x2A to 0x2F. */
#define HV2_COMPRESSION_UNKNOWN 0x20
#define HV2_COMPRESSION_NONE 0x21
#define HV2_COMPRESSION_DEFLATE 0x22
#define HV2_COMPRESSION_LZMA 0x23
#define HV2_COMPRESSION_GIF 0x24
#define HV2_COMPRESSION_PNG 0x25
#define HV2_COMPRESSION_JPEG 0x26
#define HV2_COMPRESSION_LOSSY_WEBP 0x27
#define HV2_COMPRESSION_LOSSLESS_WEBP 0x28
#define HV2_COMPRESSION_CCITTFAX3 0x29
#define HV2_COMPRESSION_CCITTFAX4 0x30
#define HV2_COMPRESSION_LZW 0x31

#endif
