// The placement transform of a component (orientation, position, stretch
// and scale about the symbol's lower-left corner) and its bounding box.
#pragma once

#include "runtime/export.h"

class component;

LINTARA_C_BEGIN

// Push / pop the placement transform on the transform stack; 1.
LINTARA_API int q_push_comp_tr(const component* c);
LINTARA_API int q_pop_comp_tr(const component* c);
// Recomputes the component's box from its symbol's extents; 1. A component
// without a symbol keeps its box.
LINTARA_API int q_set_comp_mbb(component* c);
// Pops only the three stretch transforms (when stretched); 1.
LINTARA_API int q_pop_comp_stretch(const component* c);
// Stretch := width and height over the symbol's extents, then the box; an
// axis whose symbol extent is 0 keeps its stretch. 1.
LINTARA_API int q_set_comp_stretch(component* c, int width, int height);
// Places and stretches the component so that it fills the box; an axis that
// cannot be computed (zero extent or zero scale) keeps its stretch. 1.
LINTARA_API int q_set_stretch_from_box(component* c, int x1, int y1, int x2, int y2);
// A quarter of the symbol's width and height, swapped for the orientations
// 1, 3, 5 and 7; 1.
LINTARA_API int q_get_min_mbb_size(const component* c, int* w, int* h);
// The first component of the current block that is not a cable and whose box
// widened by the margin holds the point: 1 and *out; else 0 and null.
LINTARA_API int q_find_comp_at_point(int x, int y, component** out, int margin);

LINTARA_C_END
