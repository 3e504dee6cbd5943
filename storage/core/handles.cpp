// The registry of live storage records and the handle checks over it.
#include "storage/core/handles.h"

#include <unordered_map>

#include "storage/core/globals.h"

namespace {

// Deliberately leaked: records may be released from exit clean-ups that run
// after static destructors would have.
std::unordered_map<const void*, int32_t>& Registry() {
  static auto* live = new std::unordered_map<const void*, int32_t>();
  return *live;
}

int CodeOfKind(int kind) { return kind == ozmiKindOBJREL ? ozmiTypeOBJREL : kind; }

}  // namespace

void ozmiRegister(const void* record, int kind) {
  if (record != nullptr) Registry()[record] = kind;
}

void ozmiUnregister(const void* record) { Registry().erase(record); }

int ozmiKindOf(const void* record) {
  if (record == nullptr) return ozmiKindNONE;
  const auto& live = Registry();
  const auto it = live.find(record);
  return it == live.end() ? ozmiKindNONE : it->second;
}

int ozmiLiveRecords(void) { return static_cast<int>(Registry().size()); }

int ozmiIsType(const void* record, int type) {
  const int kind = ozmiKindOf(record);
  if (kind == ozmiKindNONE) return 0;
  const int code = CodeOfKind(kind);
  if (type == ozmiTypeANY) return code >= 1 && code <= 13 ? 1 : 0;
  return code == type ? 1 : 0;
}

int ozmiCheckHandle(const void* record, int type) {
  if (ozmiGlobals.mainMaster == nullptr) return ozmStINIT;
  return ozmiIsType(record, type) ? ozmStSUCCESS : ozmStBAD_HANDLE;
}
