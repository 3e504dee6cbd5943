// Numbers stored as the pointers of the runtime's containers, and back.
#pragma once

#include <cstdint>

namespace test_support {

inline void* V(intptr_t n) { return reinterpret_cast<void*>(n); }
inline intptr_t N(const void* p) { return reinterpret_cast<intptr_t>(p); }

}  // namespace test_support
