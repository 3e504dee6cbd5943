#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes one:
#   scripts/fuzz.sh NAME [seconds]
# The fuzzer grows build/fuzz/corpus/NAME from fuzz/corpus/NAME and stops at
# the first sanitizer report of any kind (undefined behaviour and leaks
# included), with the size classes off so that AddressSanitizer sees every
# record. A target's own libFuzzer options (input size, for one) are read from
# fuzz/options/NAME when that file exists. To fold what a run found into the
# checked-in corpus, minimised:
#   scripts/fuzz.sh --merge NAME
set -euo pipefail
cd "$(dirname "$0")/.."
merge=0
if [ "${1:-}" = "--merge" ]; then merge=1; shift; fi
name=$1
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLINTARA_FUZZ=ON -DLINTARA_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "fuzz_$name"
export KZ_MEMFLDISABLE=1
# Error logs that targets write go to the build tree, not the working directory.
mkdir -p build/fuzz/logs
export KZ_LOGDIR=$PWD/build/fuzz/logs
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
opts=()
if [ -f "fuzz/options/$name" ]; then read -r -a opts < "fuzz/options/$name"; fi
# Absolute paths: a target may change its working directory.
root=$PWD
grown="$root/build/fuzz/corpus/$name"
mkdir -p "$grown"
if [ $merge = 1 ]; then
  # A fresh minimal set that covers what the checked-in corpus and the grown one
  # cover; the checked-in files stay (reproducers of fixed faults among them).
  fresh=$(mktemp -d)
  build/fuzz/fuzz/fuzz_"$name" "${opts[@]}" -merge=1 "$fresh" "$root/fuzz/corpus/$name" "$grown"
  have=$(find "fuzz/corpus/$name" -type f -exec sha1sum {} + | cut -c1-40)
  for f in "$fresh"/*; do
    [ -e "$f" ] || continue
    h=$(sha1sum "$f" | cut -c1-40)
    grep -q "$h" <<<"$have" || cp "$f" "fuzz/corpus/$name/${h:0:16}"
  done
  rm -rf "$fresh"
  exit 0
fi
build/fuzz/fuzz/fuzz_"$name" -timeout=10 -max_total_time="${2:-60}" "${opts[@]}" \
  -artifact_prefix="$root/build/fuzz/" "$grown" "$root/fuzz/corpus/$name"
