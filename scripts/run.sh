#!/usr/bin/env bash
# Builds the library (release) and runs the example host on a copy of the
# sample project (the check writes wirelists beside the sheets).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLINTARA_TESTS=OFF >/dev/null
cmake --build build/release --target lintara lintara_host
rm -rf build/sample
cp -r examples/sample build/sample
ZRB_HOME="$PWD/examples/install" build/release/tools/lintara/lintara build/sample
# The same design stored into a design database and loaded back from it: every
# sheet must load back with the nets of its file.
ZRB_HOME="$PWD/examples/install" build/release/tools/lintara/lintara --database build/sample/design.db build/sample
# Stored again into the same file: the design is updated, not doubled.
ZRB_HOME="$PWD/examples/install" build/release/tools/lintara/lintara --database build/sample/design.db build/sample
