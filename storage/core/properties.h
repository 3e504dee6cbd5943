// Property lists of storage records: name and value pairs, names exact.
#pragma once

#include "storage/core/records.h"

// Longest value a property read copies into a caller's buffer; the buffer
// holds OZM_PROP_VALUE_MAX + 1 bytes.
#define OZM_PROP_VALUE_MAX 512

LINTARA_C_BEGIN

// ---- Lists ----
// 12 no list head. An existing name: mode 1 replaces the value (null clears
// it), any other mode gives 12 and keeps it. A new name is appended. 0.
int ozmiPropSet(Property** head, const char* name, const char* value, int mode);
Property* ozmiPropFind(Property* list, const char* name);
// Copies the value (at most 512 characters, null as empty) into the buffer;
// 12 when the name is absent (the buffer is then left alone).
int ozmiPropGet(Property* list, const char* name, char* buffer);
// Replaces the value (null clears it); 12 when absent.
int ozmiPropReplace(Property* list, const char* name, const char* value);
// Removes a property; 12 when absent.
int ozmiPropDelete(Property** head, const char* name);
// Releases the whole list.
void ozmiPropFree(Property* list);

// ---- On any record with a property list ----
// Masters, databases, schemas, classes, views and objects have one; any other
// pointer is answered with 22 (or null) and not read.
int ozmSetProp(void* record, const char* name, const char* value, int mode);
int ozmDeleteProp(void* record, const char* name);
Property* ozmFindProp(void* record, const char* name);
Property* ozmFirstProp(void* record);
// The property after prop (the first for null); null at the end.
Property* ozmNextProp(void* record, Property* prop);
int ozmGetProp(void* record, const char* name, char* buffer);
int ozmReplaceProp(void* record, const char* name, const char* value);

LINTARA_C_END

#ifdef __cplusplus
// The address of the record's property list head, or null when it has none.
Property** ozmiPropHead(void* record);
#endif
