#!/usr/bin/env bash
# The README's first command: sets up and builds what it runs (the launcher with its resources and
# 7-Zip link, the stand-in tools/devserver, the sample game; not the test suites), starts the local
# stand-in of the maker's services with a sample game version, and runs the launcher through a first
# install: main window -> start -> download -> unpack -> check -> the sample game started. Without a
# display it runs under a private Xvfb and saves a screenshot of each window to demo-out/.
# Each step says so in a "demo: [n/4]" line; the build shows Ninja's own [done/total] count.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "demo: [$1/4] $2 ($(date +%T))"; }

step 1 "installing what is missing (scripts/setup.sh)"
bash scripts/setup.sh
step 2 "configuring and building the launcher, tools/devserver and the sample game in build/"
bash scripts/build.sh launcher devserver sample_game

step 3 "making a sample game version and publishing it on the stand-in"
out=$PWD/demo-out
rm -rf "$out"
mkdir -p "$out/launcher/app/log" "$out/version/WindowsNoEditor"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# A sample game version: the stand-in game program and 24 MiB of content, enough for the
# launcher to download it as a package archive: 12,000 small files of 2 KiB, as games have
# thousands, so that unpacking and checking take long enough to watch their progress.
cp build/bin/sample_game "$out/version/WindowsNoEditor/ZB.exe"
python3 - "$out/version/WindowsNoEditor/Content" <<'PY'
import os, sys
for d in range(60):
    folder = os.path.join(sys.argv[1], "Paks", f"pak{d:02}")
    os.makedirs(folder, exist_ok=True)
    for i in range(200):
        with open(os.path.join(folder, f"chunk{i:03}.uasset"), "wb") as f:
            f.write(os.urandom(2048))
PY

# The archive is served slowly (a pause before every 64 KiB of each range reply: about 3 MiB/s
# over the launcher's five connections, all five busy even on this small archive), so the download
# window stays up for a few seconds.
build/bin/devserver --port 0 --records "$out/records.jsonl" --data "$out/cdn" --pack-level 0 \
  --publish "$out/version" --version 1.0.0 --fault /cdn/Editor_Win64/1.0.0/1.0.0.7z:slow=100 \
  > "$out/devserver.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q '^port: ' "$out/devserver.out" 2>/dev/null && break; sleep 0.2; done
port=$(sed -n 's/^port: //p' "$out/devserver.out")
echo "demo: the service stand-in listens on 127.0.0.1:$port"

step 4 "running the launcher through a first install"
app=$out/launcher/app
cp build/bin/launcher "$app/launcher"
cp -r build/bin/resources "$app/resources"
echo "{\"base\": \"http://127.0.0.1:$port\"}" > "$app/services.override.json"

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$out/xvfb.display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out/xvfb.display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$out/xvfb.display")"
  echo "demo: no display; using Xvfb on $DISPLAY"
fi
shot() { import -window root "$out/$1.png" 2>/dev/null && echo "demo: screenshot $out/$1.png" || true; }

export SAMPLE_GAME_RECORD=$out/game-started.json SAMPLE_GAME_HOLD_MS=15000
(cd "$app" && exec "$app/launcher") > "$out/launcher.out" 2>&1 &
launcher=$!
pids+=($launcher)

window=""
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --pid "$launcher" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "demo: the launcher window did not appear; its output:"; cat "$out/launcher.out"; exit 1
fi
sleep 1
shot 1-main-window

# Tap the start button (its place in the layout file, below the title bar).
read -r bx by < <(python3 - "$app/resources/launcherConfig.json" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
p = {k.lower(): v for k, v in c["imgsPosition"].items()}["mw_startbutton"]
title = 38 if c.get("UI") == "R58" else 36
print(int(p["left"] + p["width"] / 2), int(title + p["top"] + p["high"] / 2))
PY
)
xdotool mousemove --window "$window" "$bx" "$by"
sleep 0.5
xdotool mousedown 1
sleep 0.2
xdotool mouseup 1
echo "demo: tapped start"

# The windows follow one another (download, unpack, check), each screenshot a moment after the
# launcher's log says its stage began, so the progress lines are part-way. The unpack window
# passes in a second or two here, so it is taken over and over while it is up.
logged() { grep -qF "$1" "$out/launcher.out" 2>/dev/null; }
waitlog() { for _ in $(seq 600); do logged "$1" && return; sleep 0.1; done; }
waitlog "Start Download Window!"
sleep 3.5
shot 2-download-window
waitlog "Start VerifyWindow"
n=0
while ! logged "Start CheckWindow" && [ $n -lt 40 ]; do
  n=$((n + 1))
  stage=unpacking
  logged "start to create last version message" && stage=checking
  shot "3-unpack-window-$n-$stage"
  sleep 0.2
done
waitlog "Start CheckWindow"
sleep 0.5
shot 4-check-window

status=0
for _ in $(seq 600); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$launcher" 2>/dev/null; then
  echo "demo: the launcher is still running after two minutes; stopping it"
  kill "$launcher"
fi
wait "$launcher" || status=$?
echo "demo: the launcher ended with status $status (1 after the game has been started)"
if [ -f "$out/game-started.json" ]; then
  echo "demo: the sample game was started: $(cat "$out/game-started.json")"
else
  echo "demo: the sample game was not started; the launcher's output is in $out/launcher.out"
fi
echo "demo: tracking records the stand-in received: $(grep -c '"kind":"tracking"' "$out/records.jsonl" || true)"
echo "demo: done in ${SECONDS} s"
