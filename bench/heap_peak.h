// Measures the heap a benchmark program holds: malloc, calloc, realloc, the
// aligned forms and free are replaced by forwarders that keep the live bytes
// (as the C library sizes each piece) and their peak. Include in one source
// only; single-threaded use.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace bench {

inline int64_t g_liveBytes = 0;
inline int64_t g_peakBytes = 0;

inline void* Counted(void* p) {
  if (p != nullptr) {
    g_liveBytes += static_cast<int64_t>(malloc_usable_size(p));
    if (g_liveBytes > g_peakBytes) g_peakBytes = g_liveBytes;
  }
  return p;
}
inline void Uncounted(void* p) {
  if (p != nullptr) g_liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
}

// The bytes held now, and the most held since the last ResetPeak.
inline int64_t LiveBytes() { return g_liveBytes; }
inline int64_t PeakBytes() { return g_peakBytes; }
inline void ResetPeak() { g_peakBytes = g_liveBytes; }

}  // namespace bench

extern "C" {
void* malloc(size_t size) { return bench::Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return bench::Counted(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size) {
  bench::Uncounted(block);
  void* p = __libc_realloc(block, size);
  // A failed realloc leaves the old piece in place.
  if (p == nullptr && size != 0 && block != nullptr) return bench::Counted(block);
  return bench::Counted(p);
}
void free(void* block) {
  bench::Uncounted(block);
  __libc_free(block);
}
void* memalign(size_t alignment, size_t size) { return bench::Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return bench::Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = bench::Counted(p);
  return 0;
}
}
