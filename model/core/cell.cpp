// Cell and point lists. Released cells wait on one process-wide free list
// (unlocked: the library runs no threads) until q_free_garbage; a cell on the
// free list holds no value. Points are freed at once.
#include "model/core/cell.h"

#include <cmath>
#include <utility>

#include "runtime/kzmem.h"
#include "runtime/kzstr.h"

namespace {

constexpr const char kCellTag[] = "Flib Cell";
constexpr const char kPointTag[] = "Flib Point";

cell* g_free_cells = nullptr;

}  // namespace

cell* q_alloc_cell(void) {
  cell* c = g_free_cells;
  if (c != nullptr) {
    // The free list must move on before next is cleared below, or the remaining free cells would
    // be lost.
    g_free_cells = c->next;
  } else {
    c = static_cast<cell*>(kzMemAlloc(sizeof(cell), kCellTag));
  }
  // Both fields are set for either source, so callers get the same empty cell whether it is reused
  // or new.
  c->next = nullptr;
  c->value = nullptr;
  return c;
}

cell* q_add_cell(void* value, cell* list) {
  cell* c = q_alloc_cell();
  c->value = value;
  c->next = list;
  return c;
}

cell* q_find_cell(const void* value, cell* list) {
  for (cell* c = list; c != nullptr; c = c->next) {
    if (c->value == value) return c;
  }
  return nullptr;
}

int q_cell_holds(const void* value, const cell* list) {
  for (const cell* c = list; c != nullptr; c = c->next) {
    if (c->value == value) return 1;
  }
  return 0;
}

// Removes each match, not just the first. The caller must go on with the returned head, since its
// own pointer may name a freed cell.
cell* q_rem_cell(const void* value, cell* list) {
  cell** link = &list;
  while (*link != nullptr) {
    cell* c = *link;
    if (c->value == value) {
      *link = c->next;
      kzMemFree(c);
    } else {
      link = &c->next;
    }
  }
  return list;
}

// The cell must already be out of its list and must not be released twice: a second release at the
// head would make its next link point to itself. The value is only forgotten, not freed.
void q_release_cell(cell* c) {
  if (c == nullptr) return;
  c->value = nullptr;
  c->next = g_free_cells;
  g_free_cells = c;
}

void q_free_garbage(void) {
  while (g_free_cells != nullptr) {
    cell* next = g_free_cells->next;
    kzMemFree(g_free_cells);
    g_free_cells = next;
  }
}

void q_free_cells_with(cell* list, q_cell_value_fn release) {
  while (list != nullptr) {
    cell* next = list->next;
    // The value is released while its cell still exists; a null function frees the cells alone.
    if (list->value != nullptr && release != nullptr) release(list->value);
    kzMemFree(list);
    list = next;
  }
}

void q_free_cells_data(cell* list) { q_free_cells_with(list, kzMemFree); }

void q_free_cells_qstrings(cell* list) { q_free_cells_with(list, qStringFree); }

int q_count_cells(const void* list) {
  int n = 0;
  for (const cell* c = static_cast<const cell*>(list); c != nullptr; c = c->next) ++n;
  return n;
}

int qCellFree(cell* list) {
  while (list != nullptr) {
    // Read before the release, which overwrites next. The cells come back in reverse: after
    // freeing A, B, C the next q_alloc_cell returns C.
    cell* next = list->next;
    q_release_cell(list);
    list = next;
  }
  return 0;
}

int q_free_clls(cell* list) { return qCellFree(list); }

void q_StrCellFree(cell* list) {
  for (cell* c = list; c != nullptr; c = c->next) {
    qStringFree(c->value);
    c->value = nullptr;
  }
  // The values are already gone, so no release function is passed.
  q_free_cells_with(list, nullptr);
}

point* q_alloc_points(int n) {
  point* list = nullptr;
  for (int i = 0; i < n; ++i) list = q_add_point(0, 0, list);
  return list;
}

point* q_add_point(int x, int y, point* list) {
  point* p = static_cast<point*>(kzMemAlloc(sizeof(point), kPointTag));
  p->next = list;
  p->x = x;
  p->y = y;
  return p;
}

point* q_copy_points(const point* list) {
  point* head = nullptr;
  // tail is the address where the next copy goes. Adding each point in front instead would reverse
  // the order.
  point** tail = &head;
  for (const point* p = list; p != nullptr; p = p->next) {
    *tail = q_add_point(p->x, p->y, nullptr);
    tail = &(*tail)->next;
  }
  return head;
}

void q_free_points(point* list) {
  while (list != nullptr) {
    point* next = list->next;
    kzMemFree(list);
    list = next;
  }
}

// Swaps coordinates, not nodes, and treats x and y separately: (10,2), (3,8) becomes (3,2),
// (10,8). Points after the second are left alone.
point* q_sort_box_points(point* list) {
  if (list == nullptr || list->next == nullptr) return list;
  point* second = list->next;
  if (second->x < list->x) std::swap(second->x, list->x);
  if (second->y < list->y) std::swap(second->y, list->y);
  return list;
}

double q_point_distance(const point* a, const point* b) {
  if (a == nullptr || b == nullptr) return 0.0;
  // Converted before subtracting, so far-apart coordinates cannot overflow an int: 2000000000 and
  // -2000000000 give 4000000000.
  double dx = static_cast<double>(a->x) - static_cast<double>(b->x);
  double dy = static_cast<double>(a->y) - static_cast<double>(b->y);
  return std::sqrt(dx * dx + dy * dy);
}
