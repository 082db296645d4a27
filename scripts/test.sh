#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs every
# suite (labels unit, integration, e2e). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

status=0
ctest --test-dir build -j2 --output-on-failure --timeout 300 -L 'unit|integration|e2e' || status=$?

# Every kept fuzz input replayed, then a short fuzzing run per decoder.
bash scripts/fuzz.sh "${LAUNCHER_FUZZ_SECONDS:-10}" || status=1
exit "$status"
