// Shared pieces of the attribute modules: taking NAME=VALUE texts apart
// without copying, the names and values of texts, growable result buffers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/core/text.h"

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

// ASCII case-blind equality.
bool EqualNoCase(std::string_view a, std::string_view b);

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
