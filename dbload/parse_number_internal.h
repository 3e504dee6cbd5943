// The signed decimal number at the start of a text, as the database keeps
// numbers in texts (fonts, Indexes in attributes).
#pragma once

#include <cstdint>

namespace Qrl::Pellan {

// Leading blanks and tabs skipped, an optional sign, then digits; a text that
// does not begin so gives 0, and a value past the 64-bit range saturates.
int64_t ParseLeadingInt64(const char* s) noexcept;

}  // namespace Qrl::Pellan

namespace Qrl::Pellan {

// The floating-point number at the start of a text as atof reads it in the
// C locale (white space skipped, an optional sign); 0 when there is none.
// Decimal forms only: a hexadecimal text ("0x1F") reads as its leading 0.
double ParseLeadingDouble(const char* s) noexcept;

}  // namespace Qrl::Pellan
