// Growable pointer arrays of the flat interface.
//
// Invariants: 0 <= count <= capacity; items holds capacity slots, those from
// count on null. Storage grows by exactly 1024 slots each time it fills (first
// 1024), copying into a fresh zeroed vector; callers see the capacity.
#include "runtime/qarray.h"

#include <cstring>

#include "runtime/kzmem.h"
#include "runtime/ptrsort.h"

namespace {
constexpr int32_t kGrowth = 1024;
}

array_struc* qa_init_array(void) {
  array_struc* array = static_cast<array_struc*>(kzMemAlloc(sizeof(array_struc), "qjArrayT"));
  array->count = 0;
  array->capacity = kGrowth;
  array->items = kz_containers::NewPointerArray(kGrowth, "\\xj\\lintara95\\qarray");
  return array;
}

int qa_add_to_array(array_struc* array, void* item) {
  if (!array) return 0;
  if (array->count >= array->capacity) {
    // A capacity past what the allocator can hold (far below INT32_MAX) ends
    // the process as out of memory inside NewPointerArray.
    size_t capacity = static_cast<size_t>(array->capacity) + kGrowth;
    void** items = kz_containers::NewPointerArray(capacity, "qjArray space");
    if (array->count > 0)
      std::memcpy(items, array->items, static_cast<size_t>(array->count) * sizeof(void*));
    kzMemFree(array->items);
    array->items = items;
    array->capacity = static_cast<int32_t>(capacity);
  }
  array->items[array->count++] = item;
  return 0;
}

int qa_sort_array(array_struc* array, qa_compare_fn compare) {
  if (!array) return 0;
  if (compare && array->count > 1) {
    kz_containers::StableSortPointers(array->items, static_cast<size_t>(array->count),
                                      [&](void* const& a, void* const& b) { return compare(&a, &b) < 0; });
  }
  return 1;
}

void** qa_get_array(array_struc* array) { return array ? array->items : nullptr; }

int qa_get_array_size(array_struc* array) { return array ? array->count : 0; }

void qa_free_array(array_struc* array) {
  if (!array) return;
  kzMemFree(array->items);
  kzMemFree(array);
}
