#!/usr/bin/env bash
# Kill and fault soak of the real launcher (by hand, loopback only; see bench/README.md, "Soak").
# Builds the Release launcher, the service stand-in and the sample game, then runs bench/soak.py
# under a private Xvfb. Options go to soak.py (--trials N, --minutes M, --parts kill,fault,disk,
# --max-starts N, --out DIR, ...). The disk part mounts a small tmpfs and needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux-release >/dev/null
cmake --build build --target launcher devserver sample_game -j2
exec python3 bench/soak.py "$@"
