/* Quorvex public interface: srs. */
#ifndef QUORVEX_SRS_H
#define QUORVEX_SRS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
