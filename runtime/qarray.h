// Growable arrays of pointers of the flat interface (array_struc, qa_ family):
// zeroed storage that grows by 1024 slots at a time.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Record (tag "qjArrayT"); the field order is fixed. items holds capacity
// pointers, those past count null.
typedef struct array_struc {
  int32_t count;
  void** items;
  int32_t capacity;
} array_struc;

// qsort-style: a and b are the addresses of two items.
typedef int (*qa_compare_fn)(const void* a, const void* b);

// New empty array with room for 1024 items.
LINTARA_API array_struc* qa_init_array(void);
// Appends item, growing the storage by 1024 slots when it is full. 0, also
// for a null array (which is left alone).
LINTARA_API int qa_add_to_array(array_struc* array, void* item);
// Sorts the items with compare (stable); 0 for a null array, else 1.
LINTARA_API int qa_sort_array(array_struc* array, qa_compare_fn compare);
LINTARA_API void** qa_get_array(array_struc* array);  // the items; null for null
LINTARA_API int qa_get_array_size(array_struc* array);  // count; 0 for null
// Frees the items and the record (not what the items point to); null ignored.
LINTARA_API void qa_free_array(array_struc* array);

LINTARA_C_END
