#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes one: scripts/fuzz.sh NAME [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLINTARA_FUZZ=ON -DLINTARA_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "fuzz_$1"
mkdir -p "build/fuzz/corpus/$1"
build/fuzz/fuzz/fuzz_"$1" -max_total_time="${2:-60}" "build/fuzz/corpus/$1" "fuzz/corpus/$1"
