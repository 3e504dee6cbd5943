// Logical lines of the legacy settings files: a line followed by lines that
// begin with "+" (continued from their third character).
#pragma once

#include <cstdio>

#include "runtime/export.h"
#include "runtime/kzstrbuf.h"

struct ozmiObject;  // a file of the object-storage layer

LINTARA_C_BEGIN

// Reads one logical line of the stream into buf (without its line ends):
// each following line that begins with "+" is joined to it with one blank,
// from its third character on. Non-zero while a line was read; 0 at the end
// of the file or at a line that begins with the byte 0x1A. `file` names the
// stream's storage-layer file (null for a plain stream); the text is always
// read through the stream.
LINTARA_API int qjReadContLine(kzStrBuf* buf, FILE* stream, ozmiObject* file);

LINTARA_C_END
