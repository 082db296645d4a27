#!/usr/bin/env bash
# build_installer.sh DIST PRODUCT_NSH OUT_DIR: makes the player's installer of the launcher in
# DIST (Launcher.exe and its resources/ folder: launcherConfig.json, the pictures, bin/7z.exe)
# with makensis, as OUT_DIR/<product>Setup-<version>.exe, and prints its path. The version is
# DIST's launcher.launcher_version (resources/launcherConfig.json), the one the self-update
# compares; PRODUCT_NSH holds the names Launcher.exe's file properties have (CMake writes it into
# the Windows build folder, packaging/product.nsh). resources/samples/ is for developers and stays out.
# With LAUNCHER_SIGN_PFX set, the uninstaller (before it is packed) and the installer are signed
# (sign.sh says with what); DIST's Launcher.exe is taken as it is, signed or not.
set -euo pipefail
dist=$(cd "$1" && pwd) product_nsh=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Keys of the launcher configuration match without regard to letter case, as the launcher reads them.
version=$(python3 - "$dist/resources/launcherConfig.json" <<'PY'
import json, sys
def get(obj, key):
    return next((v for k, v in obj.items() if k.lower() == key), None) if isinstance(obj, dict) else None
v = get(get(json.load(open(sys.argv[1], encoding="utf-8")), "launcher"), "launcher_version")
if not isinstance(v, str) or not v:
    sys.exit(sys.argv[1] + ": no launcher.launcher_version")
print(v)
PY
)
# VIProductVersion wants four numbers: the version's leading dotted numbers, then zeros.
numbers=$(grep -oE '^[0-9]+(\.[0-9]+)*' <<<"$version" || true)
IFS=. read -r n1 n2 n3 n4 _ <<<"${numbers:-0}.0.0.0.0"
version4="$((10#$n1 % 65536)).$((10#$n2 % 65536)).$((10#$n3 % 65536)).$((10#$n4 % 65536))"
product=$(sed -n 's/^!define PRODUCT "\(.*\)"$/\1/p' "$product_nsh")
[ -n "$product" ] || { echo "build_installer: no PRODUCT in $product_nsh" >&2; exit 1; }
setup="$out/${product}Setup-$version.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
payload=$work/payload
mkdir -p "$payload"
cp "$dist/Launcher.exe" "$payload/"
cp -r "$dist/resources" "$payload/resources"
rm -rf "$payload/resources/samples"
for f in Launcher.exe resources/launcherConfig.json resources/bin/7z.exe; do
  [ -f "$payload/$f" ] || { echo "build_installer: $dist/$f is missing" >&2; exit 1; }
done

# The file lists: what the installer writes is exactly what its uninstaller removes.
winpath() { local p=${1#./}; printf '%s' "${p//\//\\}"; }
(
  cd "$payload"
  {
    echo "; written by build_installer.sh from the payload"
    find . -type d | LC_ALL=C sort | while IFS= read -r d; do
      rel=$(winpath "$d")
      [ "$d" = . ] && echo 'SetOutPath "$INSTDIR"' || echo "SetOutPath \"\$INSTDIR\\$rel\""
      find "$d" -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort | while IFS= read -r f; do
        echo "File \"$payload/${f#./}\""
      done
    done
    echo 'SetOutPath "$INSTDIR"'
  } >"$work/install_files.nsh"
  {
    echo "; written by build_installer.sh from the payload"
    find . -type f | LC_ALL=C sort | while IFS= read -r f; do echo "Delete \"\$INSTDIR\\$(winpath "$f")\""; done
    # Deepest first; RMDir without /r keeps a folder that still holds someone else's files.
    find . -mindepth 1 -type d | LC_ALL=C sort -r | while IFS= read -r d; do echo "RMDir \"\$INSTDIR\\$(winpath "$d")\""; done
  } >"$work/uninstall_files.nsh"
)

# The welcome and finish pages' picture (164 x 314): the product icon on the dark look's grey.
convert -size 164x314 xc:'#282828' \( "$here/launcher.ico[0]" -resize 96x96 \) -gravity north -geometry +0+48 \
  -composite -type TrueColor "BMP3:$work/welcome.bmp"

sign=()
if [ -n "${LAUNCHER_SIGN_PFX:-}" ]; then sign=("-DSIGN=$here/sign.sh"); fi

# LAUNCHER_SETUP_COMPRESSOR (e.g. "zlib") trades size for time where the size does not matter (tests).
makensis -V2 -NOCD ${LAUNCHER_SETUP_COMPRESSOR:+"-DCOMPRESSOR=$LAUNCHER_SETUP_COMPRESSOR"} "${sign[@]}" \
  -DPRODUCT_NSH="$product_nsh" -DVERSION="$version" -DVERSION4="$version4" -DPAYLOAD="$payload" \
  -DLISTS="$work" -DICON="$here/launcher.ico" -DWELCOME_BITMAP="$work/welcome.bmp" -DOUTFILE="$setup" \
  "$here/installer.nsi" >&2
if [ ${#sign[@]} -gt 0 ]; then bash "$here/sign.sh" "$setup" "$product Setup"; fi
echo "$setup"
