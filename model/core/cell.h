// Cell and point lists of the flat interface: singly linked nodes holding one
// pointer (cell) or one coordinate pair (point), with a free list for cells.
#pragma once

#include "geometry/point.h"
#include "runtime/export.h"

// A node of a cell list: the next node and one value pointer.
struct cell {
  cell* next;
  void* value;
};

LINTARA_C_BEGIN

// ---- Cells (tag "Flib Cell"); a list is its first node, null when empty ----
// A cell from the head of the free list, else a new one; next and value null.
LINTARA_API cell* q_alloc_cell(void);
// A new cell holding value in front of list; returns the new head.
LINTARA_API cell* q_add_cell(void* value, cell* list);
// The first cell holding exactly that pointer, or null.
LINTARA_API cell* q_find_cell(const void* value, cell* list);
LINTARA_API int q_cell_holds(const void* value, const cell* list);
// Unlinks and frees (not to the free list) every cell holding value; returns
// the new head.
LINTARA_API cell* q_rem_cell(const void* value, cell* list);
// Puts one cell at the head of the free list (its next link is overwritten
// and its value cleared: take the next node first).
LINTARA_API void q_release_cell(cell* c);
// Frees every cell of the free list.
LINTARA_API void q_free_garbage(void);
// Free the values (kzMemFree / qStringFree / the given function, null values
// skipped), then free the cells.
LINTARA_API void q_free_cells_data(cell* list);
LINTARA_API void q_free_cells_qstrings(cell* list);
typedef void (*q_cell_value_fn)(void* value);
LINTARA_API void q_free_cells_with(cell* list, q_cell_value_fn release);
// Number of nodes of any list whose nodes begin with their next link (cell
// and point lists).
LINTARA_API int q_count_cells(const void* list);
// Every cell of the list back to the free list; 0.
LINTARA_API int qCellFree(cell* list);
LINTARA_API int q_free_clls(cell* list);
// Releases each value with qStringFree (setting it null), then frees the cells.
LINTARA_API void q_StrCellFree(cell* list);

// ---- Points (tag "Flib Point"; no free list) ----
// A list of n new points with zero coordinates (null for n <= 0).
LINTARA_API point* q_alloc_points(int n);
// A new point in front of list; returns the new head.
LINTARA_API point* q_add_point(int x, int y, point* list);
// A new list with the same coordinates in the same order.
LINTARA_API point* q_copy_points(const point* list);
LINTARA_API void q_free_points(point* list);
// Orders the first two points as box corners (smaller x and y first); a list
// of fewer than two points is returned unchanged.
LINTARA_API point* q_sort_box_points(point* list);
// The Euclidean distance; 0 when either point is missing.
LINTARA_API double q_point_distance(const point* a, const point* b);

LINTARA_C_END
