// Helpers shared by the typed-value and preference modules: raising numbered
// "kzlib" errors and printing values into texts.
#pragma once

#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzvalue.h"

// The catalogue functions are optional at link time.
extern "C" __attribute__((weak)) kzMsgFile* kzMsgLib(void);

namespace kzvalue_internal {

// The "kzlib" catalogue, or null when no catalogue code is linked in.
kzMsgFile* Kzlib();

// Raises message `number` of "kzlib" with class 2 and no location.
template <typename... Args>
[[noreturn]] void Fail(int number, Args... args) {
  kzErrFail(nullptr, Kzlib(), number, args...);
}

// Stores the value in kzValueParsed and returns it.
kzValue Parsed(kzValue value);

// The value as its type prints it (empty for types without a printer).
std::string PrintToString(const kzValueType* type, kzValue value);

}  // namespace kzvalue_internal
