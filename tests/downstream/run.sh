#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree
# elsewhere (nothing may depend on where it was installed, or on the build
# tree), then builds the program of this folder and the example host
# (tools/lintara) against it twice, with find_package and with pkg-config
# alone, and runs them. The program must pass its checks, print a message read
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

echo "== find_package(lintara)"
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DLINTARA_HOST_DIR="$root/tools/lintara" >/dev/null
cmake --build "$work/cmake" >/dev/null
check "$work/cmake/downstream"
host_check "$work/cmake/lintara_example"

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
