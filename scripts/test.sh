#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer, warnings being
# errors, and runs every test twice, with leak detection on: first with the
# size classes off, so that the sanitizer sees every piece they would hand
# out, each test suite in a process of its own; then with them on, as the
# library ships, each test program whole (a quarter per process, as a host
# runs many operations in one). Further arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLINTARA_SANITIZE=ON -DLINTARA_WERROR=ON >/dev/null
cmake --build build/asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
echo "== tests with the size classes off (KZ_MEMFLDISABLE=1)"
KZ_MEMFLDISABLE=1 ctest --test-dir build/asan --output-on-failure -j "$(nproc)" -LE whole "$@" || status=1
echo "== tests with the size classes on, programs whole (the install tests ran above)"
env -u KZ_MEMFLDISABLE ctest --test-dir build/asan --output-on-failure -j "$(nproc)" -LE "install|each" "$@" || status=1
exit $status
