// Flag words, open modes, lock tests and type codes of the storage manager as
// texts, and back. Texts come in a static buffer per operation, valid until
// its next call.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Names of the set bits in bit order joined by " | "; ozmFlagNONE for 0. The
// object text adds ozmFlagEXISTS after ozmFlagWQEXISTS when either existence
// bit is set; the class text leaves out the unnamed bit 0x800000.
const char* ozmObjFlagText(uint32_t flags);
const char* ozmClassFlagText(uint32_t flags);
// Words separated by blanks, tabs, backspaces, line ends or "|" whose names
// match exactly add their bits (ozmFlagEXISTS both existence bits); others
// add nothing.
uint32_t ozmObjFlagsFromText(const char* text);
uint32_t ozmClassFlagsFromText(const char* text);

// "NONE" for 0; else RW_CREATE, READ_WRITE or READ / WRITE / CREATE, then the
// pair names APPEND, EXCL, RAW and the single bits, joined by "+".
const char* ozmModeText(uint32_t mode);

// "DEFAULT" for 0, "ALL" for 31, else the names of the set bits joined by "+".
const char* ozmLockTestText(int test);
// "DEFAULT" anywhere gives 0; else each name found adds its bit, and "ALL"
// anywhere gives 31.
int ozmLockTestFromText(const char* text);

// Object types and physical types; unknown codes give "ozmTypeUNKNOWN", and
// unknown texts 0.
const char* ozmTypeText(int type);
const char* ozmPhysTypeText(int type);
int ozmTypeFromText(const char* text);
int ozmPhysTypeFromText(const char* text);

LINTARA_C_END
