// Internal helpers of the containers: a stable merge sort over arrays of
// pointers that stays in bounds whatever the comparison answers.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>

#include "runtime/kzmem.h"

namespace kz_containers {

// Bytes of n pointers as the int the tagged allocator takes. A size that does
// not fit gives -1, which the allocator cannot satisfy: it ends the process as
// out of memory.
inline int PointerBytes(size_t n) {
  if (n > static_cast<size_t>(INT_MAX) / sizeof(void*)) return -1;
  return static_cast<int>(n * sizeof(void*));
}

// New array of n pointers, all null.
inline void** NewPointerArray(size_t n, const char* tag) {
  int bytes = PointerBytes(n);
  void** items = static_cast<void**>(kzMemAlloc(bytes, tag));  // never returns for -1
  std::memset(items, 0, n * sizeof(void*));
  return items;
}

// Sorts items[0..n) by less(a, b) (true when a goes strictly before b),
// keeping equal items in their order. Bottom-up merge: every index stays in
// range even when less contradicts itself, unlike std::sort and qsort.
template <class Less>
void StableSortPointers(void** items, size_t n, Less less) {
  if (n < 2) return;
  void** buffer = static_cast<void**>(kzMemAlloc(PointerBytes(n), "kzSortBuffer"));
  void** src = items;
  void** dst = buffer;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    void** swap = src;
    src = dst;
    dst = swap;
    if (width > n / 2) break;  // the next width would overflow or cover all
  }
  if (src != items) std::memcpy(items, src, n * sizeof(void*));
  kzMemFree(buffer);
}

}  // namespace kz_containers
