#!/usr/bin/env bash
# Builds the benchmarks (release) and runs them all, or those named: scripts/bench.sh mem hash
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLINTARA_TESTS=OFF -DLINTARA_BENCH=ON >/dev/null
cmake --build build/bench
if [ $# -eq 0 ]; then set -- $(cd build/bench/bench && ls bench_* | sed 's/^bench_//'); fi
for b in "$@"; do build/bench/bench/bench_"$b" --benchmark_min_time=0.2; done
