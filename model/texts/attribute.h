// Attributes of the flat interface: NAME=VALUE strings taken apart, built,
// checked and compared; attributes found on objects and in blocks; the
// letter-case rules of attribute values; database property types of names.
#pragma once

#include <cstdint>
#include <string>

#include "model/core/cell.h"
#include "platform/utils/property_type.h"
#include "runtime/export.h"

class block;
class net_comp_or_pin;
class object;
class text;

// ---- NAME=VALUE strings (C++ overloads) ----
// The name part: the string (trimmed first when it begins with a blank) cut
// at the first "=", else at the first blank, then trimmed. A static buffer
// valid until the next call; "" for null.
LINTARA_API char* q_attr_name(const char* s);
// The value part: the trimmed rest after the first "=", else after the first
// blank, else "". A static buffer valid until the next call.
LINTARA_API char* q_attr_value(const char* s);
// The text's name string ("" for null); valid while the text is unchanged.
LINTARA_API const char* q_attr_name(const text* t);
// An attribute's value by mode: 0 own; with HATS on 1 the occurrence value
// (only while an occurrence path is set), 2 the occurrence value when defined
// else the own; with HATS off 1 gives "" and 2 the own. "" for other texts.
LINTARA_API const char* q_attr_value(const text* t, int mode);

// NAME=VALUE with the name mangled for the database by its property type.
LINTARA_API std::string mangleAttributeString(const std::string& s);

namespace QrlAttributes {
// Sets the flow type of the standard attribute names.
LINTARA_API void InitQrlAttributes(const char* flowType);
}  // namespace QrlAttributes

LINTARA_C_BEGIN

// Net names of global scope, filled by the host; also searched (exactly) for
// option words such as LEGACY_ATTRIBUTE_ROTATION_MODE.
LINTARA_API extern cell* q_netname_list;
// 1 when q_netname_list holds the word (case-sensitive).
LINTARA_API int qjNetnameListHolds(const char* word);

// A new q_alloc_string "name=value"; the name alone for a null or empty value.
LINTARA_API char* q_build_attr_string(const char* name, const char* value);
// 0 when the string holds a single quote or a back quote (message 1180 with
// the report flag), else 1.
LINTARA_API int q_valid_attr(const char* s, int report);
// 1 for type 7 and the names SIGNAL, EQUATE, PINSWAP, PARAM and NC.
LINTARA_API int qAttrMultiplesOK(const char* name, int type);
// Whether an attribute of the name may occur more than once on the owner.
LINTARA_API int q_attr_multi_ok(const net_comp_or_pin* owner, const char* name, int force);
// strncmp of the own combined text and the name over the length of the
// attribute's name (up to its "=", else its first blank): a longer name whose
// beginning equals it compares equal too. 0 means equal; non-zero for null.
LINTARA_API int qjAttributeCompareName(const text* attribute, const char* name);
// Case-blind comparison of the current value (after "=") with the value;
// without "=": 0 for an empty value, else -1.
LINTARA_API int qjAttributeCompareValue(const text* attribute, const char* value);
// The current value after "=" read as a decimal number (clamped to 32 bits); 0
// without "=".
LINTARA_API int32_t qjAttributeGetLongValue(const text* attribute);
LINTARA_API int use_legacy_rotation(void);
LINTARA_API void jov_set_flowtype(const char* flowType);

// ---- Look-up (a null block means the current block) ----
// First attribute of the owner's chain with exactly that sub-object whose own
// name equals the name ignoring case.
LINTARA_API text* q_get_inst_attribute(const char* name, const net_comp_or_pin* owner, const void* sub);
// First text of the owner's chain with a non-empty occurrence text (mode 1 of
// qjGetString2), the sub-object (any for a net or wire owner) and the
// occurrence name equal to the name (case-sensitive).
LINTARA_API text* q_get_inst_oattribute(const char* name, const net_comp_or_pin* owner, const void* sub);
LINTARA_API int q_oattr_exists(const char* name, const net_comp_or_pin* owner, const void* sub);
LINTARA_API int q_oattr_selected(void);
// A component owner: its own chain; else the block's list, attributes of the
// owner (any owner for null). Names equal when the first characters are
// identical and the whole names equal ignoring case.
LINTARA_API text* q_get_attribute(block* b, const char* name, const net_comp_or_pin* owner);
// In the block's list (owner as above): own name equal (case-sensitive) and
// the current value one of the blank- or comma-separated words of the list
// (the list is upper-cased first).
LINTARA_API text* q_get_attribute2(block* b, const char* name, const net_comp_or_pin* owner,
                                   const char* values);
// The REFDES attribute (name compared ignoring case), found as q_get_attribute.
LINTARA_API text* q_get_refdes_attribute(block* b, const net_comp_or_pin* owner);
// With an owner: q_get_inst_attribute finds one; without: the current block
// holds an unowned attribute of that own name (case-sensitive).
LINTARA_API int q_attr_exists(const char* name, const net_comp_or_pin* owner, const void* sub);
// First attribute of the block's list (owner as above) for which
// qjAttributeCompareName gives 0.
LINTARA_API text* qjBlockGetAttribute(block* b, const char* name, const net_comp_or_pin* owner);
// For a SIGNAL attribute: the first unowned SIGNAL attribute of the block whose
// value from its first ";" on equals t's (ignoring case; two values without
// ";" are equal). Null otherwise.
LINTARA_API text* findSignalAttributeToOverride(block* b, const text* t);
// Reset rule of the string's name: 0 none (or no owner), 1 a rule without a
// word or no symbol attribute, 2 a word other than "symbol_value", 3 the
// owner's symbol holds an attribute of the name owned by the sub-object.
LINTARA_API int q_attr_reset_check(const char* s, const net_comp_or_pin* owner, const void* sub);
// A new q_alloc_string: kind 0 the text in the mode of qjGetString2; 2 the
// name with its reset rule's word; 3 the own combined text of the symbol's
// attribute of the same name ("" without one); other kinds the kind-0 copy
// after a message on standard error.
LINTARA_API char* q_attr_str_copy(const text* t, int kind, int mode);

// ---- Letter case ----
// 1 when values of the attribute are upper-cased (DEFAULT_VALUE_UPPER and the
// force-upper and allow-mixed lists).
LINTARA_API int AttrValueShouldBeUpper(const char* name);
// 1 when the name matches REFDES or a pattern of the tooltip list.
LINTARA_API int AttrShouldBeInTooltip(const char* name);
// Upper-cases the attribute string in place as its name asks; returns it.
LINTARA_API char* UpperCaseAttrTextIfNeeded(char* s);
// For a string named exactly SIGNAL: upper-cases it in place (only the part
// before the first ";" when "#" may be mixed case, and then nothing without
// ";") and returns it; null for any other name.
LINTARA_API char* UppercaseIfSignal(char* s);
// 1 when the name matches a pattern of the allow-mixed list ignoring case.
LINTARA_API int IsMixed(const char* name);

LINTARA_C_END
