#!/usr/bin/env bash
# The long run of the differential test of storing again (the test
# tests/dbload/store_differential_test.cpp runs a fixed set of seeds in CI):
# fresh seeds, 40 random steps each, for the given seconds (an hour by
# default), in the sanitized test build, so that a memory fault shows as
# well as a difference. Each seed prints a line; a failure prints its seed
# and the shortest steps that show it, with the variables that replay them
# (LINTARA_STORE_DIFF_SEED, _STEPS, _ONLY; _KEEP=dir keeps the files). The
# last line gives the seeds, steps, stores and seeds with differences; the
# exit status is 1 when there were any.
#   bench/store_differential.sh [seconds] [steps per seed]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
steps=${2:-40}
scripts/deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLINTARA_SANITIZE=ON -DLINTARA_WERROR=ON >/dev/null
cmake --build build/asan --target test_dbload
log=build/store_differential.log
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
LINTARA_TEST=1 LINTARA_STORE_DIFF_SECONDS=$seconds LINTARA_STORE_DIFF_STEPS=$steps \
  build/asan/tests/test_dbload --gtest_filter=StoreDifferential.FreshSeeds | tee "$log"
grep -q "seeds with differences" "$log" && ! grep -q " [1-9][0-9]* seeds with differences" "$log"
