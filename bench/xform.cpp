// Mapping points through the transform stack against a plain double-matrix
// multiply: a symbol placement (translate, turn, translate back) and a plain
// translation, over 4096 points; the cost of building the placement; and a
// million points through a composed placement, counting heap allocations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/alloc_count.h"
#include "geometry/xform_internal.h"

namespace {

constexpr int kPoints = 4096;

std::vector<int32_t> Points() {
  std::vector<int32_t> v(2 * kPoints);
  for (int i = 0; i < kPoints; ++i) {
    v[2 * i] = (i * 7919) % 20000 - 10000;
    v[2 * i + 1] = (i * 104729) % 20000 - 10000;
  }
  return v;
}

// The placement pattern of the symbol code: move to the origin, turn, move back.
void PushPlacement(int orientation) {
  Xform* t = t_get_xform(0);
  t_push(t_set_translation(t, 1200, -300));
  t_identity(t);
  Xform* r = t_get_xform(orientation);
  t_set_translation(r, 0, 0);
  t_push(r);
  t_push(t_set_translation(t, -1200, 300));
  t_identity(t);
}

void PopPlacement() {
  for (int i = 0; i < 3; ++i) t_pop();
}

// Plain peer: the same placement as one double matrix, no clamping.
struct Matrix {
  double a, b, c, d, tx, ty;
};

Matrix Multiply(const Matrix& first, const Matrix& then) {
  return {then.a * first.a + then.c * first.b,   then.b * first.a + then.d * first.b,
          then.a * first.c + then.c * first.d,   then.b * first.c + then.d * first.d,
          then.a * first.tx + then.c * first.ty + then.tx,
          then.b * first.tx + then.d * first.ty + then.ty};
}

// The three matrices of the placement; kept opaque to the compiler, so that
// composing them is done at run time as the stack does it, never folded.
struct Parts {
  Matrix back{1, 0, 0, 1, -1200, 300}, turn{0, 1, -1, 0, 0, 0}, move{1, 0, 0, 1, 1200, -300};
};

Matrix Compose(const Parts& p) { return Multiply(Multiply(p.back, p.turn), p.move); }

Matrix Placement() {
  Parts p;
  benchmark::DoNotOptimize(&p);
  return Compose(p);
}

void MapPlain(const Matrix& m, std::vector<int32_t>& pts) {
  for (int i = 0; i < kPoints; ++i) {
    double x = pts[2 * i], y = pts[2 * i + 1];
    pts[2 * i] = static_cast<int32_t>(m.a * x + m.c * y + m.tx);
    pts[2 * i + 1] = static_cast<int32_t>(m.b * x + m.d * y + m.ty);
  }
}

void BM_StackPlacementMap(benchmark::State& state) {
  std::vector<int32_t> pts = Points();
  PushPlacement(1);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) t_point(&pts[2 * i], &pts[2 * i + 1]);
    benchmark::DoNotOptimize(pts.data());
  }
  PopPlacement();
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_StackPlacementMap);

void BM_PlainMatrixPlacementMap(benchmark::State& state) {
  std::vector<int32_t> pts = Points();
  Matrix m = Placement();
  benchmark::DoNotOptimize(&m);
  for (auto _ : state) {
    MapPlain(m, pts);
    benchmark::DoNotOptimize(pts.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainMatrixPlacementMap);

void BM_StackTranslationMap(benchmark::State& state) {
  std::vector<int32_t> pts = Points();
  Xform* t = t_new_translation(5, -3);
  t_push(t);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) t_point(&pts[2 * i], &pts[2 * i + 1]);
    benchmark::DoNotOptimize(pts.data());
  }
  t_pop();
  t_release(t);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_StackTranslationMap);

void BM_PlainMatrixTranslationMap(benchmark::State& state) {
  std::vector<int32_t> pts = Points();
  Matrix m{1, 0, 0, 1, 5, -3};
  benchmark::DoNotOptimize(&m);
  for (auto _ : state) {
    MapPlain(m, pts);
    benchmark::DoNotOptimize(pts.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainMatrixTranslationMap);

// Building and dropping one placement: three pushes and pops (records come
// from the free list) against composing three double matrices.
void BM_StackPushPopPlacement(benchmark::State& state) {
  for (auto _ : state) {
    PushPlacement(3);
    int32_t x = 7, y = 9;
    t_point(&x, &y);
    benchmark::DoNotOptimize(x);
    PopPlacement();
  }
}
BENCHMARK(BM_StackPushPopPlacement);

void BM_PlainMatrixComposePlacement(benchmark::State& state) {
  Parts parts;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&parts);  // the parts may have changed: compose anew
    Matrix m = Compose(parts);
    double x = 7, y = 9;
    benchmark::DoNotOptimize(&x);
    benchmark::DoNotOptimize(m.a * x + m.c * y + m.tx);
  }
}
BENCHMARK(BM_PlainMatrixComposePlacement);

// A million points through a composed placement (a symbol turned, mirrored
// and scaled inside a sheet offset), made once; the loop allocates nothing.
constexpr int kMillion = 1000000;

std::vector<int32_t> MillionPoints() {
  std::vector<int32_t> v(2 * kMillion);
  for (int64_t i = 0; i < kMillion; ++i) {
    v[2 * i] = static_cast<int32_t>((i * 7919) % 200000 - 100000);
    v[2 * i + 1] = static_cast<int32_t>((i * 104729) % 200000 - 100000);
  }
  return v;
}

void BM_ComposedPlacementMillion(benchmark::State& state) {
  const std::vector<int32_t> src = MillionPoints();
  std::vector<int32_t> pts(src.size());
  Xform* symbol = t_new_placement(1500, -200, 90, 1, 2.0);
  Xform* sheet = t_new_translation(40000, 25000);
  Xform* placed = t_compose(symbol, sheet);
  int32_t cx = 3, cy = 4;
  t_map_point(placed, &cx, &cy);
  if (cx != 41508 || cy != 24806) state.SkipWithError("placement differs from its peer");
  uint64_t before = bench::Allocations();
  for (auto _ : state) {
    for (int i = 0; i < kMillion; ++i) {
      pts[2 * i] = src[2 * i];
      pts[2 * i + 1] = src[2 * i + 1];
      t_map_point(placed, &pts[2 * i], &pts[2 * i + 1]);
    }
    benchmark::DoNotOptimize(pts.data());
  }
  state.counters["allocs"] = static_cast<double>(bench::Allocations() - before);
  t_release(placed);
  t_release(sheet);
  t_release(symbol);
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_ComposedPlacementMillion);

void BM_PlainMatrixMillion(benchmark::State& state) {
  const std::vector<int32_t> src = MillionPoints();
  std::vector<int32_t> pts(src.size());
  // turn 90, mirror, scale 2, move (1500, -200), then (40000, 25000)
  Matrix m{0, 2, 2, 0, 41500, 24800};
  benchmark::DoNotOptimize(&m);
  uint64_t before = bench::Allocations();
  for (auto _ : state) {
    for (int i = 0; i < kMillion; ++i) {
      double x = src[2 * i], y = src[2 * i + 1];
      pts[2 * i] = static_cast<int32_t>(m.a * x + m.c * y + m.tx);
      pts[2 * i + 1] = static_cast<int32_t>(m.b * x + m.d * y + m.ty);
    }
    benchmark::DoNotOptimize(pts.data());
  }
  state.counters["allocs"] = static_cast<double>(bench::Allocations() - before);
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_PlainMatrixMillion);

}  // namespace
