// Lines through two points: the line equation. A two-point line is the first
// node of a point list and the node after it. Distances, region codes and
// clipping are the library's own (geometry/qvline_internal.h).
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "runtime/export.h"

LINTARA_C_BEGIN

// a*x + b*y + c = 0 on the line from p to p->next; returns 1.
LINTARA_API int q_line_equation(const point* p, double* a, double* b, double* c);

LINTARA_C_END
