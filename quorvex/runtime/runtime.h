/* Quorvex public interface: runtime. */
#ifndef QUORVEX_RUNTIME_H
#define QUORVEX_RUNTIME_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
