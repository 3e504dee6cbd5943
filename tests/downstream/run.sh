#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree
# elsewhere (nothing may depend on where it was installed, or on the build
# tree), then builds the program of this folder and the example host
# (tools/lintara) and the README's first program (examples/first_program.cpp)
# against it twice, with find_package and with pkg-config alone, and runs
# them. The program must pass its checks, print a message read
# from the moved tree's catalogues and load the http module from the moved
# tree; the host must check the sample project clean.
#   run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
prefix=$work/moved

check() {  # program
  local out
  out=$("$1")
  echo "$out"
  grep -q "^message: .*Rippers are not enabled\.$" <<<"$out"
  grep -qx "catalogue: $prefix/share/lintara/messages/lintara.kmb" <<<"$(tr '\\' / <<<"$out")"
  grep -qx "module: $prefix/lib/lintara/nqhttp.so" <<<"$out"
}

# The example host on a copy of the sample, with the installed level as
# ZRB_HOME: a clean check, its results on standard output.
host_check() {  # program
  rm -rf "$work/sample"
  cp -r "$root/examples/sample" "$work/sample"
  local out
  out=$(cd "$work" && env -u FDIR ZRB_HOME="$prefix/share/lintara" "$1" "$work/sample" 2>"$work/host.err") || {
    echo "$out"; cat "$work/host.err"; echo "FAILED: the example host"; return 1; }
  echo "$out" | tail -1
  grep -q "2 sheets checked, 2 wirelists written, 0 errors, 0 warnings" <<<"$out"
}

# The README's first program on a copy of the sample, run in the project's
# folder: its result on standard output, the library's messages on standard
# error, the wirelist written.
first_check() {  # program
  rm -rf "$work/first"
  cp -r "$root/examples/sample" "$work/first"
  local out
  out=$(cd "$work/first" && env -u FDIR ZRB_HOME="$prefix/share/lintara" "$1" 2>"$work/first.err") || {
    echo "$out"; cat "$work/first.err"; echo "FAILED: the first program"; return 1; }
  echo "$out"
  [ "$out" = "MAIN:top.1: 0 errors, 0 warnings, wirelist written" ] || { echo "FAILED: its result"; return 1; }
  grep -q '^\[I\]Loading SCHEMATIC MAIN:top.1' "$work/first.err" || { echo "FAILED: the library's messages"; return 1; }
  [ -s "$work/first/libs/main/wir/top.1" ] || { echo "FAILED: no wirelist"; return 1; }
}

echo "== find_package(lintara)"
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DLINTARA_HOST_DIR="$root/tools/lintara" -DLINTARA_FIRST_PROGRAM="$root/examples/first_program.cpp" >/dev/null
cmake --build "$work/cmake" >/dev/null
check "$work/cmake/downstream"
host_check "$work/cmake/lintara_example"
first_check "$work/cmake/first_program"

echo "== pkg-config lintara"
# pkg-config alone: the C++ standard and the library's run path come from
# lintara.pc.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
c++ -o "$work/downstream" "$here/main.cpp" -I"$work/cmake" $(pkg-config --cflags --libs lintara)
check "$work/downstream"
# shellcheck disable=SC2046
c++ -o "$work/lintara_example" "$root"/tools/lintara/*.cpp $(pkg-config --cflags --libs lintara)
host_check "$work/lintara_example"
# shellcheck disable=SC2046
c++ -o "$work/first_program" "$root/examples/first_program.cpp" $(pkg-config --cflags --libs lintara)
first_check "$work/first_program"
