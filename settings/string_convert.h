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
