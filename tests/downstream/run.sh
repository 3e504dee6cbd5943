#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree
# elsewhere (nothing may depend on where it was installed, or on the build
# tree), then builds the program of this folder against it twice, with
# find_package and with pkg-config, and runs both. Each must pass its checks,
# print a message read from the moved tree's catalogues and load the http
# module from the moved tree.
#   run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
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

echo "== find_package(lintara)"
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
check "$work/cmake/downstream"

echo "== pkg-config lintara"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir lintara)
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/downstream" "$here/main.cpp" -I"$work/cmake" \
    $(pkg-config --cflags --libs lintara) -Wl,-rpath,"$libdir"
check "$work/downstream"
