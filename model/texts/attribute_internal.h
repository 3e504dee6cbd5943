// Shared pieces of the attribute modules: taking NAME=VALUE texts apart
// without copying, the names and values of texts, growable result buffers,
// and the look-ups the library keeps to itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/core/name_compare.h"
#include "model/core/text.h"
#include "model/texts/attribute.h"

namespace attr_detail {

// White space at both ends removed.
std::string_view Trim(std::string_view s);
// The name part of an attribute string: a string that begins with a blank is
// trimmed first; then it is cut at the first "=", else at the first blank,
// and trimmed.
std::string_view NamePart(std::string_view s);
// The value part: the trimmed rest after the first "=", else after the first
// blank, else empty (the string trimmed first).
std::string_view ValuePart(std::string_view s);

// The name part of the text's own combined text.
std::string_view OwnName(const text& t);
// The name part of its occurrence combined text (empty for an attribute whose
// occurrence value is not defined).
std::string_view OccurrenceName(const text& t);
// The value part of its current combined text.
std::string_view CurrentValue(const text& t);

// The leading decimal number of a text as atoi reads it (white space and a
// sign first), clamped to the 32-bit range; 0 without digits.
int32_t ReadLeadingInt(const char* s);

using model_names::EqualNoCase;

// A result buffer handed out across calls: at least 512 bytes, reallocated
// larger when a longer text comes, never released (the process owns it).
class ResultBuffer {
 public:
  // Room for n characters and the terminator; returns the characters.
  char* Reserve(size_t n);
  // The text copied in; returns the characters.
  char* Assign(std::string_view s);
  char* Data() { return Reserve(0); }

 private:
  char* data_ = nullptr;
  long capacity_ = -1;
};

}  // namespace attr_detail

// ---- Look-ups and property types the library keeps to itself ----

// 0 for a common property, 5 for a constraint property (as the host's
// property managers answer), else 1; 1 when either manager is missing.
Qrl::DataModel::PropertyType GetAttributePropertyType(const std::string& name);

LINTARA_C_BEGIN

// The current combined text in a buffer replaced at every call.
const char* qjCombinedTextStatic(const text* t);
// First attribute of the block's list owned by exactly that owner (null:
// unowned) whose own name equals the name (case-sensitive).
text* qjFindOwnedAttribute(block* b, const char* name, const net_comp_or_pin* owner);
// 1 when the value is one of the words of the list (blanks, tabs and commas
// separate them; at most 1,023 characters of the list are read).
int qjAttrValueInList(const char* value, const char* list);

LINTARA_C_END
