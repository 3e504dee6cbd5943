// The occurrence project interface of the host: open a project on the current
// block, choose the instance path, change or add occurrence values, and close
// the project again.
#pragma once

#include <cstdint>

#include "runtime/export.h"

class block;
class component;
class object;
class text;

LINTARA_C_BEGIN

// Makes the current block the occurrence project (its file loaded and applied
// to every loaded schematic); 0 without a current block.
LINTARA_API int jov_oat_set_project(void);
// Ends the project: every occurrence function rests until the next one; the
// backup occurrence file of a block that had none is removed.
LINTARA_API void jov_oat_end_project(void);
// The instance path that later occurrence values belong to; 1.
LINTARA_API int jov_oat_set_path(const char* instance);
// Changes the occurrence value of an attribute text; 1 or 0.
LINTARA_API int jov_oat_m_attr(const char* textValue, text* attribute);
LINTARA_API int jov_oat_m_attr_mangled(const char* textValue, text* attribute);
// Adds or changes an occurrence attribute of a net, wire or component (or of
// one of its pins); 1 or 0.
LINTARA_API int jov_oat_a_attribute(const char* textValue, object* o, void* sub);
LINTARA_API int jov_oat_a_attribute_mangled(const char* textValue, object* o, void* sub);
// Whether the occurrence attribute may be given to the object; the text made
// or changed by adding it (null when refused).
LINTARA_API int jov_oat_legal_attr(object* o, void* sub, const char* textValue);
LINTARA_API text* jov_oat_add_attr(void* sub, const char* textValue, object* o);
// A new attribute text with the current block's next attribute id; null with
// HATS off.
LINTARA_API text* q_alloc_oattribute(void);
// The first component of the block that has the instance number, or null.
LINTARA_API component* jov_oat_find_array(block* b, uint32_t number);

LINTARA_C_END
