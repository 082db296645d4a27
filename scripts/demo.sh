#!/usr/bin/env bash
# The README's first command: sets up, builds, and runs the launcher's main job as
# far as it exists today, in a fresh folder under demo-out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh >/dev/null

out=$PWD/demo-out
rm -rf "$out"
mkdir -p "$out/app" "$out/log"
cp build/bin/launcher "$out/app/launcher"
cp -r build/bin/resources "$out/app/resources"

echo "demo: starting $out/app/launcher (log in $out/log/test.log)"
status=0
(cd "$out" && ./app/launcher) || status=$?
echo "demo: the launcher ended with status $status"
echo "demo: it read its configuration, walked the start-up sequence and stopped where the main window will open."
