/* Quorvex public interface: geometry. */
#ifndef QUORVEX_GEOMETRY_H
#define QUORVEX_GEOMETRY_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
