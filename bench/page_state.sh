#!/usr/bin/env bash
# How dear fresh page cache is on this machine right now: one 7-Zip extraction of ARCHIVE into a
# new folder, timed (/usr/bin/time), with the counters of /proc/vmstat that would show reclaim or
# write-back. On a virtual machine the system time of the same extraction can differ several times
# over with the state of the guest's free memory (bench/README.md, "The machine's memory state").
#
#   bench/page_state.sh ARCHIVE [OUTPUT FOLDER=/tmp/page-state-out]
#
# The output folder is removed before and after. Run it by hand; nothing here is a test.
set -euo pipefail
ARCHIVE=${1:?usage: bench/page_state.sh ARCHIVE [OUTPUT FOLDER]}
OUT=${2:-/tmp/page-state-out}
counters='^(nr_dirty|nr_writeback|pgscan_direct|pgscan_kswapd|pgsteal_direct|allocstall_normal|allocstall_movable|pgalloc_normal) '
rm -rf "$OUT"
sync
sleep 3
before=$(grep -E "$counters" /proc/vmstat)
/usr/bin/time -f "wall %e s, user %U s, system %S s" 7zz x -bd -y "-o$OUT" -- "$ARCHIVE" >/dev/null
after=$(grep -E "$counters" /proc/vmstat)
join <(echo "$before") <(echo "$after") | awk '{ printf "%-20s %+d\n", $1, $3 - $2 }'
rm -rf "$OUT"
