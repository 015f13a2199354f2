/* Halvane public interface: raster. */
#ifndef HALVANE_RASTER_H
#define HALVANE_RASTER_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
