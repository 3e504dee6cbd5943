// The coordinate node of the flat interface's point lists: {next, x, y}.
// Geometry reads two-point lines from it; the object model builds the lists.
#pragma once

#include <cstdint>

struct point {
  point* next;
  int32_t x;
  int32_t y;
};
