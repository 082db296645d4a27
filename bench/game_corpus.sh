#!/usr/bin/env bash
# Makes a game-like version folder once (about 2 GiB below WindowsNoEditor): four incompressible
# pak files of 256 MiB (like a game's packed content), about 500 MiB of shared libraries copied from
# this machine (compressible binaries) and the machine's documentation and manual pages (thousands of
# small text files). The same machine gives the same corpus.
#
#   bench/game_corpus.sh FOLDER     (prints FOLDER; does nothing when FOLDER.complete exists: the
#                                    mark lies beside it, so that FOLDER holds the game alone)
set -euo pipefail
dir=${1:?folder}
if [ -f "$dir.complete" ]; then echo "$dir"; exit 0; fi
rm -rf "$dir"
game=$dir/WindowsNoEditor
mkdir -p "$game/Content/Paks" "$game/Binaries" "$game/Content/Docs" "$game/Content/Man"
python3 - "$game/Content/Paks" <<'PY'
import os, random, sys
rng = random.Random(2026)
for i in range(4):
    with open(os.path.join(sys.argv[1], f"pakchunk{i}-WindowsNoEditor.pak"), "wb") as f:
        for _ in range(256):
            f.write(rng.randbytes(1 << 20))
PY
# Regular files only, largest first, until about 500 MiB.
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -printf '%s %p\n' | sort -rn |
  awk '{ total += $1; if (total > 500 * 1048576) exit; print $2 }' |
  while read -r f; do cp "$f" "$game/Binaries/"; done
cp -r /usr/share/doc/. "$game/Content/Docs/"
cp -r /usr/share/man/. "$game/Content/Man/"
# Links and special files are not game content, nor names a Windows game cannot hold (manual pages
# such as "Algorithm::Diff.3pm.gz").
find "$game" ! -type f ! -type d -delete
find "$game" -type f -name '*[:*?"<>|\\]*' -delete
touch "$dir.complete"
echo "$dir"
