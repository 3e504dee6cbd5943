#!/usr/bin/env bash
# The long run of the one-commit test (tests/dbload/one_commit_test.cpp runs
# a short one in CI): the owner stores two versions of a design of SHEETS
# sheets by turns (the host's store job) while users who may only read read
# it in read scopes (every net of every block) and through the public loads
# (a sheet with its symbols), READERS of each kind; every read must be
# wholly one version and every store must finish. Runs the test again and
# again, STORES stores each, until at least ROUNDS scoped rounds and LOADS
# public loads were counted, in the sanitized test build (a memory fault
# shows as well as a mixed read). Needs the superuser (the readers run as
# another user).
#
# Usage: bench/db_one_commit.sh [ROUNDS [LOADS]]
#   environment: SHEETS (23), GATES (40 nets a sheet), STORES (20 a run),
#   READERS (2 of each kind)
# Prints a line per run and the totals; exit status 1 when a read was not one
# version, failed, or a store failed.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-2000}
loads=${2:-2000}
if [ "$(id -u)" != 0 ]; then
  echo "needs the superuser" >&2
  exit 77
fi
scripts/deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLINTARA_SANITIZE=ON -DLINTARA_WERROR=ON >/dev/null
cmake --build build/asan --target test_dbload lintara_dbpeer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LINTARA_ONE_COMMIT_SHEETS=${SHEETS:-23} LINTARA_ONE_COMMIT_GATES=${GATES:-40}
export LINTARA_ONE_COMMIT_STORES=${STORES:-20} LINTARA_ONE_COMMIT_READERS=${READERS:-2}
log=build/db_one_commit.log
: >"$log"
stores=0 counted_rounds=0 counted_loads=0 runs=0
start=$(date +%s)
while [ "$counted_rounds" -lt "$rounds" ] || [ "$counted_loads" -lt "$loads" ]; do
  runs=$((runs + 1))
  if ! build/asan/tests/test_dbload --gtest_filter='OneCommit.*' >>"$log" 2>&1; then
    grep -v '^\[I\]\|^Note' "$log" | tail -40
    echo "run $runs failed (log: $log)"
    exit 1
  fi
  line=$(grep ' stores; ' "$log" | tail -1)
  read -r s _ r _ _ _ l _ <<<"$line"
  stores=$((stores + s))
  counted_rounds=$((counted_rounds + r))
  counted_loads=$((counted_loads + l))
  echo "run $runs: $line"
done
echo "total: $stores stores of a ${LINTARA_ONE_COMMIT_SHEETS}-sheet design; $counted_rounds scoped rounds and" \
  "$counted_loads public loads beside them, each wholly one version; $(($(date +%s) - start)) s"
