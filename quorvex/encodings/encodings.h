/* Quorvex public interface: encodings. */
#ifndef QUORVEX_ENCODINGS_H
#define QUORVEX_ENCODINGS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
