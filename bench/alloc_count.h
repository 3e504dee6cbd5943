// Counts the heap allocations of a benchmark program: malloc, calloc and
// realloc are replaced by counting forwarders. Include in one source only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace bench {
inline uint64_t g_allocations = 0;
inline uint64_t Allocations() { return g_allocations; }
}  // namespace bench

extern "C" {
void* malloc(size_t size) {
  ++bench::g_allocations;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  ++bench::g_allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  ++bench::g_allocations;
  return __libc_realloc(block, size);
}
}
