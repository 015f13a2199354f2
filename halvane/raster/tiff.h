/* Halvane public interface: tiff. */
#ifndef HALVANE_TIFF_H
#define HALVANE_TIFF_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
