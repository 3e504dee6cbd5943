#!/usr/bin/env bash
# Users who may only read a design database open it again and again while
# processes of its owner open it, store into it and close it, at once and one
# after another; in a folder the readers may not write (0755) and in a
# shared sticky one (1777). Every open and read of a reader must succeed and
# none may see fewer nets than one before it (the peer program checks), and
# no reader may leave a file behind. Needs the superuser (the readers run as
# another user through setpriv).
#
# Usage: bench/db_readers.sh [BUILD [READERS [OPENS [WRITERS [ROUNDS [NETS]]]]]]
#   BUILD    a build folder with tools/dbpeer/lintara_dbpeer (build/bench)
#   READERS  reader processes per folder (4), each opening OPENS times (300)
#   WRITERS  owner processes per folder (3), each storing ROUNDS times (40)
#            NETS nets in one transaction (50), opening and closing each time
# Prints one line per folder and a total; exit status 1 when any open or
# read failed.
set -euo pipefail
build=${1:-build/bench}
readers=${2:-4}
opens=${3:-300}
writers=${4:-3}
rounds=${5:-40}
nets=${6:-50}
peer=$build/tools/dbpeer/lintara_dbpeer
reader_uid=65534
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "needs the superuser and setpriv" >&2
  exit 77
fi
[ -x "$peer" ] || { echo "no $peer: build it first" >&2; exit 2; }
total_opens=0
total_failed=0
problems=0
for mode in 0755 1777; do
  dir=$(mktemp -d)
  cp "$peer" "$dir/peer"
  chmod 755 "$dir" "$dir/peer"
  "$dir/peer" make "$dir/design.db"
  chmod 644 "$dir/design.db"
  chmod "$mode" "$dir"
  start=$(date +%s.%N)
  pids=()
  for i in $(seq "$readers"); do
    setpriv --reuid=$reader_uid --regid=$reader_uid --clear-groups \
      "$dir/peer" read "$dir/design.db" "$opens" >"$dir/reader$i.out" 2>"$dir/reader$i.err" &
    pids+=($!)
  done
  for i in $(seq "$writers"); do
    "$dir/peer" write "$dir/design.db" "$rounds" "$nets" >"$dir/writer$i.out" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  failed=0
  for i in $(seq "$readers"); do
    read -r _ n _ f <"$dir/reader$i.out" || { n=0; f=$opens; }
    total_opens=$((total_opens + n))
    failed=$((failed + f))
    if [ -s "$dir/reader$i.err" ]; then sed "s/^/  reader $i: /" "$dir/reader$i.err" | head -5; fi
  done
  total_failed=$((total_failed + failed))
  committed=$(cat "$dir"/writer*.out | grep -c '^committed' || true)
  if grep -h -v '^committed' "$dir"/writer*.out; then problems=$((problems + 1)); fi
  left=$(find "$dir" -user $reader_uid | wc -l)
  echo "folder $mode: $((readers * opens)) opens by $readers readers, $failed failed; $committed of $((writers * rounds)) stores by $writers owners; ${seconds}s; $left files left by readers"
  [ "$left" = 0 ] || problems=$((problems + 1))
  [ "$committed" = $((writers * rounds)) ] || problems=$((problems + 1))
  rm -rf "$dir"
done
echo "total: $total_opens opens, $total_failed failed"
[ "$total_failed" = 0 ] && [ "$problems" = 0 ]
