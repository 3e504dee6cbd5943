// Number texts read and written as the C library would, independent of the
// locale: the helpers behind the typed settings access (kept in the library).
#pragma once

#include <string>

namespace Qrl::SettingsText {

// The number at the start of a text read as a double, as the C library's
// atof reads a decimal text (no hexadecimal, infinity or NaN forms).
double LeadingDouble(const std::string& text);
// The number at the start of a text read as the C library's strtol reads it
// with a 32-bit long: white space, sign, digits of the base (base 16 accepts a
// 0x prefix; base 0 chooses 16 for 0x, 8 for a leading 0, else 10); beyond the
// range the nearest limit; no number gives 0.
int StrToL32(const std::string& text, int base);
// A double truncated toward zero into the int range (NaN gives 0).
int TruncateToInt(double value);
// The text a number setting is stored with: Float2String when that reads
// back as the same float, otherwise an exact text.
std::string ExactFloatText(float value);

}  // namespace Qrl::SettingsText
