/*
 * Quorvex public interface: character sets over iconv (the system's default character set,
 * in-place conversion of a text, reusable converters to UTF-8).
 */
#ifndef QUORVEX_RUNTIME_CHARSET_H
#define QUORVEX_RUNTIME_CHARSET_H

#include "quorvex/quorvex_export.h"

#ifdef __cplusplus
extern "C" {
#endif

QUORVEX_API const char *veskGetLocaleCharset(void);
QUORVEX_API int veskConvertCharset(char **buf, const char *fromCs, const char *toCs);
QUORVEX_API void *veskCreateUTF8Converter(const char *fromCS);
QUORVEX_API void veskFreeUTF8Converter(void *cvtCS);
QUORVEX_API char *veskConvertToUTF8(void *cvtCS, const char *buf, int len, int *err);

#ifdef __cplusplus
}
#endif

#endif
