/*
 * Quorvex public interface: the growable text buffer that the text writers append to, and
 * the normalising step of the number texts they write.
 */
#ifndef QUORVEX_RUNTIME_OUT_BUFFER_H
#define QUORVEX_RUNTIME_OUT_BUFFER_H

#include "quorvex/quorvex_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Output buffer ----
 * Owned by its user (usually a local). Text is NULL until the first append, then a
 * NUL-terminated malloc block; Length excludes the NUL. Failed is set when an append could
 * not get memory and stays set until initialise or reset: such a buffer holds no valid text.
 * To take the text over: check Failed == 0 and Text != NULL, keep Text and Length, set Text
 * to NULL, then veskOutBufferReset; release the text with free. */
typedef struct veskOutBufferStruct {
  char *Text;
  int Length;
  int Capacity;
  int Failed;
} veskOutBuffer;
typedef veskOutBuffer *veskOutBufferPtr;

QUORVEX_API void veskOutBufferInitialize(veskOutBuffer *buf);
QUORVEX_API void veskOutBufferReset(veskOutBuffer *buf);
QUORVEX_API void veskAppendToOutBuffer(veskOutBuffer *buf, const char *text);
/* Rewrites a fixed-point number text in place: trailing zeros and a bare "." removed,
 * "-0" -> "0", the NaN spellings -> "nan". Never lengthens the text. */
QUORVEX_API void veskNormalizeNumberText(char *number);

#ifdef __cplusplus
}
#endif

#endif
