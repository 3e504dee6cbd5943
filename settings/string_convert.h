// Text conversions of numbers shared by the settings and the model: decimal
// ints and the short general form of floats, independent of the locale.
#pragma once

#include <string>

#include "runtime/export.h"

// Decimal text of an int ("-12", "254000").
LINTARA_API std::string Int2String(int value);
// The int at the start of the text: leading white space, an optional sign and
// decimal digits; reading stops at the first other character ("29699999.02"
// gives 29699999). No number gives 0; beyond the int range the nearest limit.
LINTARA_API int String2Int(const std::string& text);
// General notation with six significant digits, trailing zeros dropped, the
// exponent form below 1e-4 and from 1e6 on with a signed three-digit exponent
// (1, 0.5, 254000, "2.54e+006").
LINTARA_API std::string Float2String(float value);
// The float at the start of the text (after white space): fixed or exponent
// notation. No number gives 0; a magnitude beyond the float range gives the
// largest float of that sign, one below it 0.
LINTARA_API float String2Float(const std::string& text);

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
