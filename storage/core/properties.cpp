// Property lists of storage records.
#include "storage/core/properties.h"

#include <algorithm>
#include <cstring>

#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"

namespace {

// Gives the first match, or null for an empty list. Since ozmiPropSet appends a name only after
// this search misses, a list built through it holds a name once.
Property* Find(Property* list, const char* name) {
  return ozmi::FindIf(list, [&](Property* p) { return ozmiSameText(p->name, name); });
}

// Expects a property that is already out of its list, or whose next link the caller has saved,
// because the link goes with the record.
void FreeOne(Property* prop) {
  ozmi::FreeText(&prop->name);
  ozmi::FreeText(&prop->value);
  ozmiFreeRecord(prop);
}

}  // namespace

int ozmiPropSet(Property** head, const char* name, const char* value, int mode) {
  if (head == nullptr) return ozmStFAILURE;
  if (Property* found = Find(*head, name)) {
    if (mode != 1) return ozmStFAILURE;
    // SetText copies the new text before it frees the old one, so value may point into the text
    // being replaced.
    ozmi::SetText(&found->value, value);
    return ozmStSUCCESS;
  }
  auto* prop = ozmiNewRecord<Property>("Property", ozmiKindPROPERTY);
  prop->name = kzStringDup(name);
  prop->value = kzStringDup(value);
  // Appending at the tail keeps properties in the order they were first set, which is the order
  // ozmNextProp walks them.
  ozmi::AppendTail(head, prop);
  return ozmStSUCCESS;
}

Property* ozmiPropFind(Property* list, const char* name) { return Find(list, name); }

int ozmiPropGet(Property* list, const char* name, char* buffer) {
  const Property* found = Find(list, name);
  if (found == nullptr) return ozmStFAILURE;
  // With a null buffer the call only tests whether the name is present.
  if (buffer != nullptr) {
    const char* value = found->value ? found->value : "";
    // A longer value is cut without notice: 600 characters give n = 512, the terminator lands in
    // buffer[512], and the result is still success.
    const size_t n = std::min(std::strlen(value), static_cast<size_t>(OZM_PROP_VALUE_MAX));
    std::memcpy(buffer, value, n);
    buffer[n] = '\0';
  }
  return ozmStSUCCESS;
}

int ozmiPropReplace(Property* list, const char* name, const char* value) {
  Property* found = Find(list, name);
  if (found == nullptr) return ozmStFAILURE;
  ozmi::SetText(&found->value, value);
  return ozmStSUCCESS;
}

int ozmiPropDelete(Property** head, const char* name) {
  if (head == nullptr) return ozmStFAILURE;
  Property* found = Find(*head, name);
  if (found == nullptr) return ozmStFAILURE;
  // Unlinking comes first because it reads the record's next link, which FreeOne releases.
  ozmi::UnlinkSingle(head, found);
  FreeOne(found);
  return ozmStSUCCESS;
}

// Takes the list by value, so the owner's head still points at released records until the owner
// clears it.
void ozmiPropFree(Property* list) {
  while (ozmiKindOf(list) == ozmiKindPROPERTY) {
    Property* next = list->next;
    FreeOne(list);
    list = next;
  }
}

// Returns the address of the field, not its value, so that setting or deleting can change the
// first link. Storage managers also have a props field but carry no type code, so they are not
// among the cases.
Property** ozmiPropHead(void* record) {
  switch (ozmiKindOf(record)) {
    case ozmiKindMASTER: return &static_cast<MasterTable*>(record)->props;
    case ozmiKindDATABASE: return &static_cast<DatabaseTable*>(record)->props;
    case ozmiKindSCHEMA: return &static_cast<SchemaTable*>(record)->props;
    case ozmiKindOBJECT: return &static_cast<ozmiObject*>(record)->props;
    case ozmiKindCLASS: return &static_cast<ClassTable*>(record)->props;
    case ozmiKindVIEW: return &static_cast<View*>(record)->props;
    default: return nullptr;
  }
}

int ozmSetProp(void* record, const char* name, const char* value, int mode) {
  Property** head = ozmiPropHead(record);
  return head ? ozmiPropSet(head, name, value, mode) : ozmStNOT_OPEN;
}

int ozmDeleteProp(void* record, const char* name) {
  Property** head = ozmiPropHead(record);
  return head ? ozmiPropDelete(head, name) : ozmStNOT_OPEN;
}

Property* ozmFindProp(void* record, const char* name) {
  Property** head = ozmiPropHead(record);
  return head ? Find(*head, name) : nullptr;
}

Property* ozmFirstProp(void* record) {
  Property** head = ozmiPropHead(record);
  return head ? *head : nullptr;
}

// Fetch the successor before deleting a property during a walk: once unlinked, it is no longer
// found here and the walk ends. Each step searches from the head, so a full walk takes quadratic
// time.
Property* ozmNextProp(void* record, Property* prop) {
  Property** head = ozmiPropHead(record);
  if (head == nullptr) return nullptr;
  if (prop == nullptr) return *head;
  // Only a property of this record leads on; any other pointer ends the walk.
  Property* mine = ozmi::FindIf(*head, [&](Property* p) { return p == prop; });
  return mine ? mine->next : nullptr;
}

int ozmGetProp(void* record, const char* name, char* buffer) {
  Property** head = ozmiPropHead(record);
  return head ? ozmiPropGet(*head, name, buffer) : ozmStNOT_OPEN;
}

// Unlike ozmSetProp with mode 1, this does not add an absent name.
int ozmReplaceProp(void* record, const char* name, const char* value) {
  Property** head = ozmiPropHead(record);
  return head ? ozmiPropReplace(*head, name, value) : ozmStNOT_OPEN;
}
