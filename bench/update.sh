#!/usr/bin/env bash
# An update with 1 % of the files changed, by blocks against the whole package, both by the real
# launcher tapped under a private Xvfb, on the same line capped at 12 MiB/s (the launcher's own
# downloadSpeedLimit), in interleaved rounds (bench/update.py). Also reports the bytes fetched against
# the changed files' share of their blocks, and the repair of a quarantined 1 MiB file at a start.
#
#   bench/update.sh [ROUNDS=3] [output folder]
#
# 1.0.0 is the game-like corpus (bench/game_corpus.sh, about 2 GiB); 2.0.0 changes every hundredth
# file (sorted by path). Both are packed once by tools/publish at LAUNCHER_BENCH_LEVEL (default 1) in
# solid blocks of LAUNCHER_BENCH_BLOCKS (7-Zip's -ms value, default the maker's default 16f1m) in
# $LAUNCHER_BENCH_WORK (default /tmp/launcher-bench-blocks), with their block maps; the "whole" stand-in
# lists 2.0.0 without its map. LAUNCHER_BENCH_CAP sets the cap in bytes a second (default 12 MiB/s),
# LAUNCHER_BENCH_IDLE the idle pause before each side (default 10 s). Builds launcher, devserver,
# sample_game and publish in build-bench. Run it by hand; nothing here is a test.
set -euo pipefail
ROUNDS=${1:-3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
OUT=${2:-/tmp/launcher-bench-update-$(date -u +%Y%m%d-%H%M%S)}
WORK=${LAUNCHER_BENCH_WORK:-/tmp/launcher-bench-blocks}
LEVEL=${LAUNCHER_BENCH_LEVEL:-1}
BLOCKS=${LAUNCHER_BENCH_BLOCKS:-16f1m}
CAP=${LAUNCHER_BENCH_CAP:-12582912}
IDLE=${LAUNCHER_BENCH_IDLE:-10}
BUILD=$HERE/build-bench
for tool in 7zz Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 1; }
done
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$BUILD" -j2 --target launcher devserver sample_game publish >/dev/null
mkdir -p "$OUT"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

v1=$(bash "$HERE/bench/game_corpus.sh" "$WORK/corpus")
cp "$BUILD/bin/sample_game" "$v1/WindowsNoEditor/ZB.exe"
v2=$WORK/v2
if [ ! -f "$v2.complete" ]; then
  rm -rf "$v2"
  cp -al "$v1" "$v2"
  # Every hundredth file gets new bytes at its end (a file of its own: the links share 1.0.0's).
  python3 - "$v2/WindowsNoEditor" <<'PY'
import os, sys
root = sys.argv[1]
files = sorted(os.path.join(d, n) for d, _, names in os.walk(root) for n in names)
for path in files[::100]:
    data = open(path, "rb").read()
    os.remove(path)
    with open(path, "wb") as f:
        f.write(data + b"\nchanged in 2.0.0\n")
print(f"2.0.0: {len(files[::100])} of {len(files)} files changed")
PY
  touch "$v2.complete"
fi
cp --remove-destination "$BUILD/bin/sample_game" "$v2/WindowsNoEditor/ZB.exe"

pub=$WORK/published-$LEVEL-$BLOCKS
if [ ! -f "$pub.complete" ]; then
  rm -rf "$pub"
  "$BUILD/bin/publish" --folder "$v1" --version 1.0.0 --out "$pub/1.0.0" --level "$LEVEL" --solid-block "$BLOCKS" \
    --oss-prefix Editor_Win64/1.0.0/ >"$pub-1.json"
  "$BUILD/bin/publish" --folder "$v2" --version 2.0.0 --out "$pub/2.0.0" --level "$LEVEL" --solid-block "$BLOCKS" \
    --oss-prefix Editor_Win64/2.0.0/ >"$pub-2.json"
  mv "$pub-1.json" "$pub/1.0.0.json"; mv "$pub-2.json" "$pub/2.0.0.json"
  touch "$pub.complete"
fi

# The stand-ins' state files, and 1.0.0 installed as a finished install leaves it.
python3 - "$pub" "$WORK" <<'PY'
import json, os, sys, zlib
pub, work = sys.argv[1], sys.argv[2]
files, versions = {}, {}
for n, version in enumerate(("1.0.0", "2.0.0")):
    listed = json.load(open(os.path.join(pub, version + ".json")))
    for i, res in enumerate(listed):
        res["id"] = 10 * n + i + 1
        files[res["ossKey"]] = os.path.join(pub, version, res["path"])
    versions[version] = {"resources": listed}
for name, strip in (("blocks", False), ("whole", True)):
    v = json.loads(json.dumps(versions))
    if strip:
        v["2.0.0"]["resources"] = [r for r in v["2.0.0"]["resources"] if r["classification"] != "blockmap"]
    state = {"current": {"online": {"Editor_Win64": "2.0.0"}}, "versions": {"Editor_Win64": v}, "files": files}
    json.dump(state, open(os.path.join(work, f"state-{name}.json"), "w"))
PY
installed=$WORK/installed-$LEVEL-$BLOCKS
if [ ! -f "$installed.complete" ]; then
  rm -rf "$installed"
  mkdir -p "$installed"
  7zz x -y -bd -o"$installed" "$pub/1.0.0/1.0.0.7z" >/dev/null
  cp "$pub/1.0.0/1.0.0.blockmap" "$installed/"
  python3 - "$installed" <<'PY'
import json, os, sys, time, zlib
root = sys.argv[1]
game = os.path.join(root, "WindowsNoEditor")
crcs = {}
for d, _, names in os.walk(game):
    for n in names:
        path = os.path.join(d, n)
        crc = 0
        with open(path, "rb") as f:
            while chunk := f.read(1 << 20):
                crc = zlib.crc32(chunk, crc)
        crcs[os.path.relpath(path, root)] = crc
json.dump(dict(sorted(crcs.items())), open(os.path.join(root, "1.0.0-list.json"), "w"), separators=(",", ":"), ensure_ascii=False)
json.dump({"timestamp": int(time.time()), "version": "1.0.0"}, open(os.path.join(root, "last.json"), "w"), separators=(",", ":"))
open(os.path.join(game, "version.config"), "w").write("1.0.0")
PY
  touch "$installed.complete"
fi

# Started in this shell (not in a command substitution), so that the exit trap knows their PIDs.
start_server() {  # name: sets <name>_port
  "$BUILD/bin/devserver" --port 0 --records "$OUT/records-$1.jsonl" --state "$WORK/state-$1.json" \
    >"$OUT/devserver-$1.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 400); do
    port=$(sed -n 's/^port: //p' "$OUT/devserver-$1.out")
    [ -n "$port" ] && { printf -v "$1_port" '%s' "$port"; return; }
    sleep 0.25
  done
  echo "bench: the $1 stand-in did not start" >&2; exit 1
}
start_server blocks
start_server whole

Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$OUT/xvfb.display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$OUT/xvfb.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$OUT/xvfb.display")"

python3 "$HERE/bench/update.py" --rounds "$ROUNDS" --out "$OUT" --work "$WORK" --blocks-port "$blocks_port" \
  --whole-port "$whole_port" --launcher "$BUILD/bin/launcher" --resources "$BUILD/bin/resources" \
  --installed "$installed" --target "$v2" --records-blocks "$OUT/records-blocks.jsonl" \
  --records-whole "$OUT/records-whole.jsonl" --map "$pub/2.0.0/2.0.0.blockmap" --idle "$IDLE" --cap "$CAP"

# What the changed files weigh in their blocks: each file's share of its block's packed bytes.
python3 - "$pub" "$v1" "$v2" <<'PY' | tee -a "$OUT/summary.txt"
import gzip, json, os, sys, filecmp
pub, v1, v2 = sys.argv[1:]
m = json.loads(gzip.decompress(open(os.path.join(pub, "2.0.0", "2.0.0.blockmap"), "rb").read()))
unpacked = {}
for path, size, crc, block in m["files"]:
    if block >= 0:
        unpacked[block] = unpacked.get(block, 0) + size
share, changed, blocks = 0.0, 0, set()
for path, size, crc, block in m["files"]:
    old = os.path.join(v1, path)
    if os.path.exists(old) and filecmp.cmp(old, os.path.join(v2, path), shallow=False):
        continue
    changed += 1
    if block >= 0:
        share += m["blocks"][block][1] * size / unpacked[block]
        blocks.add(block)
header = sum(r[1] for r in m["header"])
size = m["archive"]["size"]
needed = header + sum(m["blocks"][b][1] for b in blocks)
print(f"2.0.0: {changed} files changed of {len(m['files'])}; their packed share {share:.0f} bytes; "
      f"header {header}; blocks needed {needed} bytes = share + {100 * (needed - share) / size:.2f} % of the "
      f"{size}-byte package")
PY
echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/{print $2}') GiB RAM; command: bench/update.sh $ROUNDS (level $LEVEL, blocks $BLOCKS)" | tee -a "$OUT/summary.txt"
echo "raw figures: $OUT"
