// Handle checks of the storage manager over a registry of live records.
//
// Every record that carries a type code is entered in the registry, with its
// kind, when it is made and taken out when it is released. A check looks the
// pointer up there and never reads it, so null, foreign, released and
// wrong-kind pointers are all answered without touching memory.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// Kinds the registry keeps. They equal the type codes, except that relation
// instances have a kind of their own and still answer to code 8.
enum {
  ozmiKindNONE = 0,
  ozmiKindMASTER = ozmiTypeMASTER,
  ozmiKindDATABASE = ozmiTypeDATABASE,
  ozmiKindSCHEMA = ozmiTypeSCHEMA,
  ozmiKindOBJECT = ozmiTypeOBJECT,
  ozmiKindCLASS = ozmiTypeCLASS,
  ozmiKindCLASSLIST = ozmiTypeCLASSLIST,
  ozmiKindVIEW = ozmiTypeVIEW,
  ozmiKindSRCHPATH = ozmiTypeSRCHPATH,
  ozmiKindRELATION = ozmiTypeRELATION,
  ozmiKindPROPERTY = ozmiTypePROPERTY,
  ozmiKindOBJREL = 0x108,
};

LINTARA_C_BEGIN

// 0 valid; 20 the storage manager is not initialised (no main master); 74 a
// null record, one that is not live, or one of another type. Type 14 accepts
// any live record.
int ozmiCheckHandle(const void* record, int type);
// 1 when the record is live and its type code is the type (or the type is 14);
// 0 otherwise. No initialisation test.
int ozmiIsType(const void* record, int type);

// ---- The registry ----
void ozmiRegister(const void* record, int kind);
void ozmiUnregister(const void* record);
// The kind of a live record, ozmiKindNONE for anything else.
int ozmiKindOf(const void* record);
// Number of live records, for tests and leak checks.
int ozmiLiveRecords(void);

LINTARA_C_END

#ifdef __cplusplus
#include "runtime/kzmem.h"

// A zeroed record from kzMemAlloc under its tag. A record with a type code
// gets the code of its kind and is entered in the registry.
template <class T>
T* ozmiNewRecord(const char* tag, int kind) {
  T* record = static_cast<T*>(kzMemCalloc(1, static_cast<int>(sizeof(T)), tag));
  if constexpr (requires { record->type; }) {
    record->type = kind == ozmiKindOBJREL ? ozmiTypeOBJREL : kind;
    ozmiRegister(record, kind);
  }
  return record;
}
// Takes the record out of the registry and returns its memory; null ignored.
inline void ozmiFreeRecord(void* record) {
  if (record == nullptr) return;
  ozmiUnregister(record);
  kzMemFree(record);
}
#endif
