/* Quorvex public interface: parsers. */
#ifndef QUORVEX_PARSERS_H
#define QUORVEX_PARSERS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
