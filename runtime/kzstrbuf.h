// Growable string buffer of the older layer: an always-terminated text that
// doubles past the needed length. A host makes, reads and frees the buffers
// that exported functions fill; the library's own operations on them are in
// runtime/kzstr.h.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// Invariant: 0 <= length <= capacity; text holds capacity + 1 bytes from
// q_alloc_string and is NUL-terminated at length.
typedef struct kzStrBuf {
  int capacity;
  int length;
  char* text;
} kzStrBuf;

LINTARA_API kzStrBuf* kzStrBufNew(int capacity);
LINTARA_API char* kzStrBufText(const kzStrBuf* buf);
LINTARA_API void kzStrBufFree(kzStrBuf* buf);  // ignores null

LINTARA_C_END
