/* Quorvex public interface: metadata. */
#ifndef QUORVEX_METADATA_H
#define QUORVEX_METADATA_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
