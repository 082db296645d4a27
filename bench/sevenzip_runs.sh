#!/usr/bin/env bash
# What one 7-Zip extraction run costs as the archive's entries grow: the run the check makes to
# repair files. Two stored archives of 512-byte files, 100 to a folder (3,000 and 100,000
# entries), and in interleaved rounds one `7zz x` each naming nothing that exists, one file, and
# 20 files, as the launcher names them (-spd). Prints each run and the median (min-max) per case.
#
#   bench/sevenzip_runs.sh [ROUNDS=5] [work folder, default a new one in /dev/shm]
# Run it by hand; nothing here is a test.
set -euo pipefail
ROUNDS=${1:-5}
WORK=${2:-$(mktemp -d /dev/shm/sevenzip-runs.XXXX)}
command -v 7zz >/dev/null || { echo "missing: 7zz (scripts/setup.sh)"; exit 1; }
cd "$WORK"
for entries in 3000 100000; do
  [ -f "a$entries.7z" ] && continue
  python3 - "v$entries" "$entries" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    folder = os.path.join(root, "WindowsNoEditor", "Content", f"Maps{n // 100:04}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"asset{n % 100:03}.uasset"), "wb") as f:
        f.write(os.urandom(512))
PY
  (cd "v$entries" && 7zz a -mx0 -bd "../a$entries.7z" WindowsNoEditor >/dev/null)
  rm -rf "v$entries"
  7zz l -slt "a$entries.7z" | sed -n 's/^Path = //p' | grep uasset | shuf -n 20 --random-source=<(yes) >"names$entries"
done
echo "7-Zip runs, $ROUNDS interleaved rounds; $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$ROUNDS"); do
  for entries in 3000 100000; do
    for what in nothing one twenty; do
      case $what in
        nothing) names=(nothing/here) ;;
        one) names=("$(head -1 "names$entries")") ;;
        twenty) mapfile -t names <"names$entries" ;;
      esac
      rm -rf out
      start=$(date +%s%N)
      7zz x -y -sccUTF-8 -oout -spd -- "a$entries.7z" "${names[@]}" >/dev/null
      echo "run $round $entries $what $(( ($(date +%s%N) - start) / 1000000 ))"
    done
  done
done | tee runs.txt
python3 - runs.txt <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    _, _, entries, what, ms = line.split()
    runs[(int(entries), what)].append(int(ms))
for (entries, what), ms in sorted(runs.items()):
    print(f"{entries:>7} entries, naming {what:8}: {statistics.median(ms):.0f} ms ({min(ms)}-{max(ms)})")
PY
echo "work folder: $WORK"
