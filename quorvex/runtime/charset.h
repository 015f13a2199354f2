/*
 * Quorvex public interface: character sets over iconv (the system's default character set,
 * in-place conversion of a text, reusable converters to UTF-8).
 */
#ifndef QUORVEX_RUNTIME_CHARSET_H
#define QUORVEX_RUNTIME_CHARSET_H

#ifdef __cplusplus
extern "C" {
#endif

const char *veskGetLocaleCharset(void);
int veskConvertCharset(char **buf, const char *fromCs, const char *toCs);
void *veskCreateUTF8Converter(const char *fromCS);
void veskFreeUTF8Converter(void *cvtCS);
char *veskConvertToUTF8(void *cvtCS, const char *buf, int len, int *err);

#ifdef __cplusplus
}
#endif

#endif
