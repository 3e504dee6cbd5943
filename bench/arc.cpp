// Three-point arcs: recomputing an arc record from its points and flattening
// it into segments, against the plain double-precision way (circumcentre from
// the perpendicular bisectors; points from std::cos and std::sin).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/ua_arc_internal.h"

namespace {

// Arcs() makes exactly this many, and BM_PlainFlatten divides the segment total by it.
constexpr int kArcs = 256;

struct Three {
  int32_t x1, y1, x2, y2, x3, y3;
};

// Arcs of many sizes and openings: start, a point on the arc, end.
std::vector<Three> Arcs() {
  std::vector<Three> v;
  for (int i = 0; i < kArcs; ++i) {
    // Radii stay from 50 to below 5050 and openings from 20 to 319 degrees, so no arc closes into
    // a full circle; i = 1 gives r 87, start 13 and span 49.
    double r = 50 + (i * 37) % 5000, a = (i * 13) % 360, span = 20 + (i * 29) % 300;
    // The casts cut towards zero, so the points lie only near the circle, and a recomputed centre
    // is close to (1000, -500) but seldom equal to it.
    auto at = [&](double deg, int32_t* x, int32_t* y) {
      *x = static_cast<int32_t>(1000 + r * std::cos(deg * M_PI / 180));
      *y = static_cast<int32_t>(-500 + r * std::sin(deg * M_PI / 180));
    };
    Three t;
    at(a, &t.x1, &t.y1);
    at(a + span / 2, &t.x2, &t.y2);
    at(a + span, &t.x3, &t.y3);
    v.push_back(t);
  }
  return v;
}

struct PlainArc {
  double cx, cy, r, start, sweep;
};

// Points on one line have no circumcentre; they return the zeroed record, whose radius and sweep
// are 0.
PlainArc PlainRecreate(const Three& t) {
  double ax = t.x1, ay = t.y1, bx = t.x2, by = t.y2, cx = t.x3, cy = t.y3;
  // Twice the cross product of the triangle's sides. For (1,0), (0,1), (-1,0) it is 4, and the two
  // quotients below give the centre (0,0).
  double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  PlainArc a{};
  if (d == 0) return a;
  double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  a.cx = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
  a.cy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
  a.r = std::hypot(ax - a.cx, ay - a.cy);
  a.start = std::atan2(ay - a.cy, ax - a.cx);
  double mid = std::atan2(by - a.cy, bx - a.cx), end = std::atan2(cy - a.cy, cx - a.cx);
  // The counterclockwise angle in [0, 2 pi). The difference of two atan2 results is at least -2
  // pi, so adding 4 pi keeps the fmod operand positive: from 170 to -170 degrees gives 380, thus
  // 20.
  auto ccw = [](double from, double to) { return std::fmod(to - from + 4 * M_PI, 2 * M_PI); };
  // The middle point picks the direction: if it comes before the end going counterclockwise, the
  // sweep is positive, otherwise negative. Start 0, middle 270 and end 180 degrees give -180.
  a.sweep = ccw(a.start, mid) <= ccw(a.start, end) ? ccw(a.start, end)
                                                   : -ccw(end, a.start);
  return a;
}

// Both sides hand every segment to the same sink, which counts the segments
// and sums their coordinates so that no point can be left uncomputed.
struct Sink {
  int64_t segments = 0;
  int64_t sum = 0;
};
void Collect(void* user, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto* s = static_cast<Sink*>(user);
  ++s->segments;
  // Widening the first operand makes the whole addition 64-bit.
  s->sum += int64_t{x1} + y1 + x2 + y2;
}

void BM_ArcRecreate(benchmark::State& state) {
  std::vector<Three> arcs = Arcs();
  // The first three points are only a start value; one record is reused so that the loop times no
  // allocation by ua_create.
  ua_arc* arc = ua_create(0, 0, 1, 1, 2, 0);
  for (auto _ : state) {
    for (const Three& t : arcs) {
      ua_recreate(arc, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3);
      benchmark::DoNotOptimize(arc->cx);
    }
  }
  ua_free(arc);
  state.SetItemsProcessed(state.iterations() * kArcs);
}
BENCHMARK(BM_ArcRecreate);

void BM_PlainRecreate(benchmark::State& state) {
  std::vector<Three> arcs = Arcs();
  for (auto _ : state) {
    for (const Three& t : arcs) benchmark::DoNotOptimize(PlainRecreate(t));
  }
  state.SetItemsProcessed(state.iterations() * kArcs);
}
BENCHMARK(BM_PlainRecreate);

// Flattening every arc; the peer makes as many segments as the arcs gave.
int64_t g_segments = 0;

void BM_ArcFlatten(benchmark::State& state) {
  std::vector<Three> arcs = Arcs();
  std::vector<ua_arc*> recs;
  for (const Three& t : arcs) recs.push_back(ua_create(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3));
  Sink sink;
  for (auto _ : state) {
    // Reset on every pass, so that after the loop the sink holds the count of a single pass.
    sink = {};
    for (ua_arc* a : recs) ua_segments(a, nullptr, nullptr, Collect, &sink);
    benchmark::DoNotOptimize(sink.sum);
  }
  const int64_t segments = sink.segments;
  // Benchmarks run in the order of registration, so BM_PlainFlatten finds this value when it runs
  // later.
  g_segments = segments;
  for (ua_arc* a : recs) ua_free(a);
  state.counters["segments"] = static_cast<double>(segments);
  state.SetItemsProcessed(state.iterations() * segments);
}
BENCHMARK(BM_ArcFlatten);

void BM_PlainFlatten(benchmark::State& state) {
  std::vector<Three> arcs = Arcs();
  std::vector<PlainArc> plain;
  for (const Three& t : arcs) plain.push_back(PlainRecreate(t));
  // Every arc gets the rounded-down mean: 5,000 segments over 256 arcs would give 19 each. The
  // fallback of 16 serves a run in which BM_ArcFlatten was filtered out.
  const int perArc = g_segments > 0 ? static_cast<int>(g_segments / kArcs) : 16;
  Sink sink;
  for (auto _ : state) {
    sink = {};
    for (const PlainArc& a : plain) {
      double px = a.cx + a.r * std::cos(a.start), py = a.cy + a.r * std::sin(a.start);
      for (int k = 1; k <= perArc; ++k) {
        // Computed from k rather than by adding steps, so rounding errors do not pile up; a
        // negative sweep walks clockwise.
        double ang = a.start + a.sweep * k / perArc;
        double x = a.cx + a.r * std::cos(ang), y = a.cy + a.r * std::sin(ang);
        Collect(&sink, static_cast<int32_t>(px), static_cast<int32_t>(py),
              static_cast<int32_t>(x), static_cast<int32_t>(y));
        // The end of one segment is the start of the next, which saves a second cosine and sine
        // per point.
        px = x;
        py = y;
      }
    }
    benchmark::DoNotOptimize(sink.sum);
  }
  state.counters["segments"] = static_cast<double>(sink.segments);
  state.SetItemsProcessed(state.iterations() * sink.segments);
}
BENCHMARK(BM_PlainFlatten);

}  // namespace
