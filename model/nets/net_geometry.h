// Geometric helpers of nets: directions between points, the segment at or
// nearest to a point, whether a connection may join two nets, and the
// orientation of a new ripper on a bus segment.
#pragma once

#include "runtime/export.h"

class net;
class segment;
struct joint;

// Direction bits from a to b: 1 b has the larger x, 2 the smaller x; plus 4
// b has the larger y, 8 the smaller y. Without b, the other joint of a's
// first segment.
LINTARA_API int GetSegDir(const joint* a, const joint* b);
LINTARA_API int GetLineDir(int x1, int y1, int x2, int y2);

// The first segment of the chain (of direction d unless d is -1) that the
// point lies on; null when none.
LINTARA_API segment* FindNetSegmentAt(const net* n, int x, int y, int direction);

// The nearest joint of the net, then its segment (of the direction unless -1)
// nearest to the point, preferring one whose foot of the perpendicular lies
// inside it. False when nothing was chosen.
LINTARA_API bool FindNearestNetSegment(const net* n, int x, int y, int direction, segment** s, joint** j);

// Orientation 0-7 of a new ripper on segment s at (x, y) whose net lies in
// the direction bits b from the bus; -1 when the bits do not fit the segment.
LINTARA_API int CalculateRipperOrientation(const segment* s, int x, int y, int b);

// Whether a new connection at (x, y) on s may join n with o (or, without o,
// with something that is a bus when busFlag is set): 1 or 0.
LINTARA_API int can_combine(net* n, const segment* s, int x, int y, net* o, int busFlag);
LINTARA_API int can_combine(net* n, const segment* s, const joint* j, net* o, int busFlag);
