// "K1:" text encoding: any bytes as printable characters '!'..'`', four for
// every three bytes, so texts survive line-oriented files unchanged.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// "K1:" and the groups of the text's bytes with its terminating zero; the
// empty text encodes as "". Result in a reused buffer, valid until the next
// kzStrEncode.
const char* kzStrEncode(const char* text);
// The text encoded in `encoded`; "" gives "". A text not starting "K1:" raises
// "Invalid string encoding prefix: <text>" (class 2, source "kzcore").
// Result in a reused buffer, valid until the next kzStrDecode.
const char* kzStrDecode(const char* encoded);

LINTARA_C_END
