#!/usr/bin/env bash
# Runs the example host on a copy of the sample project the way the README
# tells a newcomer to: ZRB_HOME names the installation level, nothing else is
# set. The run must succeed and print no storage trace, no path in the
# library's internal "\" form and no failure to open a master file.
#   host_run.sh HOST EXAMPLES_DIR
set -euo pipefail
host=$1
examples=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$examples/sample" "$work/sample"
status=0
out=$(cd "$work" && env -u FDIR -u OZMASCII -u OZMVERBOSE ZRB_HOME="$examples/install" \
      "$host" "$work/sample" 2>&1) || status=$?
echo "$out"
fail=0
if [ "$status" -ne 0 ]; then echo "FAILED: exit status $status"; fail=1; fi
if grep -q 'ASCII mode' <<<"$out"; then echo "FAILED: the storage manager's ASCII trace"; fail=1; fi
if grep -q 'Could not open' <<<"$out"; then echo "FAILED: a master file was not found"; fail=1; fi
if grep -q '\\' <<<"$out"; then echo "FAILED: a path in the library's internal form"; fail=1; fi
grep -q "from $work/sample" <<<"$out" || { echo "FAILED: no setting from the project's level"; fail=1; }
exit $fail
