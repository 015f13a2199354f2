/* Halvane public interface: graphics. */
#ifndef HALVANE_GRAPHICS_H
#define HALVANE_GRAPHICS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
