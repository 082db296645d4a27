#!/usr/bin/env bash
# Screenshot checks of the Windows build under Wine on a private Xvfb (scripts/windows.sh runs
# this after the suites; it can also be run alone once build-windows/ and the Linux devserver
# are built):
#   1. a toolkit window (toolkit_show_window.exe) draws its background and shapes where it says;
#   2. Launcher.exe with an up-to-date install prepared here, against the Linux devserver, shows
#      the check window of the Quelt look (background, icon, three animated dots) and starts the
#      sample game in the install's game folder, then ends with status 1;
#   3. the product as a player gets it: the installer (dist/windows/<product>Setup-<version>.exe)
#      and the installed launcher's flows, from the installer's pages to the uninstaller
#      (scripts/wine_product.sh says which).
# Arguments name the parts to run (toolkit, check, product; default all of them), and after
# "product" any of its flows by name, in their order (each builds on the one before).
# Screenshots go to build-windows/logs/screens/. Exits non-zero with a clear message on failure.
set -euo pipefail
# Every Wine process runs with address randomization off, as under ctest (cmake/wine_run.sh says
# why); the setting is inherited by all that this script starts.
if (( (16#$(cat /proc/$$/personality) & 16#40000) == 0 )); then
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-windows
LINUX_BUILD=${LAUNCHER_LINUX_BUILD:-$ROOT/build}
OUT=$BUILD/logs/screens
# Mesa under Wine may take tens of seconds for its first frame.
DRAW_WAIT=${LAUNCHER_SCREEN_WAIT:-60}

export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all,err+module} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The installer makes Windows shortcuts: no menu entries in the Linux desktop for them.
[[ $WINEDLLOVERRIDES == *winemenubuilder* ]] || WINEDLLOVERRIDES+=";winemenubuilder.exe=d"
unset WAYLAND_DISPLAY

log() { echo "screens: $(date +%T) $*"; }
failed=0
fail() { echo "screens: FAILED: $*"; failed=1; exit 1; }

rm -rf "$OUT"
mkdir -p "$OUT"
work=$(mktemp -d)
pids=()
# Set while the prefix runs at another display scaling: the suites that share it expect 96 dpi.
dpi_changed=0
cleanup() {
  local status=$? p
  # A command that failed where no check expected it still says which.
  if [ "$status" != 0 ] && [ "$failed" = 0 ]; then echo "screens: FAILED: stopped at: $BASH_COMMAND"; fi
  # A paused stand-in takes its TERM only once it runs again.
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; kill -CONT "$p" 2>/dev/null || true; done
  if [ "$dpi_changed" = 1 ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null 2>&1 || true
  fi
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

parts=(toolkit check product)
flows=()
if [ $# -gt 0 ]; then
  parts=()
  for a in "$@"; do
    case $a in
      toolkit | check | product) parts+=("$a") ;;
      *) flows+=("$a") ;;
    esac
  done
fi
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

needed=("$BUILD/bin/Launcher.exe" "$BUILD/bin/sample_game.exe" "$LINUX_BUILD/bin/devserver")
if wants toolkit; then needed+=("$BUILD/bin/toolkit_show_window.exe"); fi
if wants product; then needed+=("$BUILD/bin/window_texts.exe"); fi
for f in "${needed[@]}"; do
  [ -x "$f" ] || [ -f "$f" ] || fail "$f is missing (build it first)"
done

# ---------- a private X server; Wine's own processes start with it ----------

Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$OUT/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$OUT/xvfb.err")"
export DISPLAY=":$(head -1 "$work/display")"
log "Xvfb on $DISPLAY"
# A wineserver left from the headless suites would keep its display-less desktop.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1

# shot NAME: a screenshot of the whole screen in $OUT/NAME.png.
shot() { import -window root "$OUT/$1.png" 2>/dev/null; }
# pixel NAME X Y: "R,G,B" of one pixel of $OUT/NAME.png.
pixel() {
  convert "$OUT/$1.png" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# ---------- 1. a toolkit window ----------

toolkit_window() {
  log "toolkit window: toolkit_show_window.exe under Wine"
  wine "$BUILD/bin/toolkit_show_window.exe" 120 >"$OUT/toolkit_window.out" 2>&1 &
  local program=$!
  pids+=($program)
  local x="" y=""
  for _ in $(seq $((DRAW_WAIT * 5))); do
    read -r _ x y < <(grep '^window ' "$OUT/toolkit_window.out" | tr -d '\r') || true
    [ -n "$y" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$y" ] || fail "the toolkit window did not report its place; its output: $(cat "$OUT/toolkit_window.out")"
  log "toolkit window at ($x, $y)"

  # The window's layout (tests/integration/toolkit/show_window.cpp): 320 x 200, background
  # 243,243,243, a red rectangle (20, 20)-(100, 80), a blue circle of diameter 60 at (200, 100).
  local -a probes
  toolkit_probes() {
    probes=(
      "background corner|$((x + 2))|$((y + 2))|243,243,243"
      "background middle|$((x + 160))|$((y + 150))|243,243,243"
      "background bottom right|$((x + 317))|$((y + 197))|243,243,243"
      "red rectangle|$((x + 60))|$((y + 50))|220,30,30"
      "blue circle centre|$((x + 230))|$((y + 130))|30,60,220"
      "blue circle's corner box, outside the circle|$((x + 203))|$((y + 103))|243,243,243"
      "outside the window|$((x + 330))|$((y + 100))|0,0,0"
    )
  }
  local end=$((SECONDS + DRAW_WAIT)) bad=""
  while :; do
    shot toolkit-window
    # The place it reports last.
    read -r _ x y < <(grep '^window ' "$OUT/toolkit_window.out" | tr -d '\r' | tail -1)
    toolkit_probes
    bad=""
    local p what px py want got
    for p in "${probes[@]}"; do
      IFS='|' read -r what px py want <<<"$p"
      got=$(pixel toolkit-window "$px" "$py")
      [ "$got" = "$want" ] || bad+="  $what at ($px, $py): $got, expected $want"$'\n'
    done
    [ -z "$bad" ] && break
    [ "$SECONDS" -lt "$end" ] && kill -0 "$program" 2>/dev/null || break
    sleep 1
  done
  kill "$program" 2>/dev/null || true
  [ -z "$bad" ] || fail "the toolkit window's screenshot ($OUT/toolkit-window.png) does not match:"$'\n'"$bad"
  log "toolkit window: ${#probes[@]} pixel probes match at ($x, $y) ($OUT/toolkit-window.png)"
}

# ---------- 2. Launcher.exe: the check window of an up-to-date install ----------

launcher_check_window() {
  local dir=$work/launcher version=1.0-20240102030405
  local app=$dir/app games=$dir/games
  local root=$games/Editor_Win64
  log "launcher: an up-to-date install of version $version in $root"
  mkdir -p "$app" "$dir/log" "$root/WindowsNoEditor"

  # The stand-in of the services knows the installed version as the current one.
  cat >"$dir/state.json" <<EOF
{"current": {"online": {"Editor_Win64": "$version"}},
 "versions": {"Editor_Win64": {"$version": {"resources": [
   {"id": 1, "path": "$version.7z", "ossKey": "a", "fileSize": 1, "sha1": "AB"}]}}}}
EOF
  "$LINUX_BUILD/bin/devserver" --port 0 --state "$dir/state.json" --records "$OUT/devserver-records.jsonl" \
    >"$OUT/devserver.out" 2>&1 &
  pids+=($!)
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^port: //p' "$OUT/devserver.out" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "the devserver did not start: $(cat "$OUT/devserver.out")"
  log "launcher: devserver on 127.0.0.1:$port"

  # The launcher with the Quelt look (it has the three dots) for the edition the stand-in knows.
  cp "$BUILD/bin/Launcher.exe" "$app/"
  cp -r "$ROOT/resources" "$app/resources"
  sed 's/"Overseas_Editor_Win64"/"Editor_Win64"/' "$ROOT/resources/samples/launcherConfig.quelt.json" \
    >"$app/resources/launcherConfig.json"
  echo "{\"base\": \"http://127.0.0.1:$port\"}" >"$app/services.override.json"

  # The install: the cache file beside the launcher's folder names the games folder (Wine's Z:
  # drive is the Linux root); last.json and version.config name the current version; the game
  # is where the default start path points (WindowsNoEditor/ZB.exe).
  printf 'Z:%s' "$games" >"$dir/Editor_Win64.config"
  printf '{"timestamp":1704164645,"version":"%s"}' "$version" >"$root/last.json"
  printf '%s' "$version" >"$root/WindowsNoEditor/version.config"
  cp "$BUILD/bin/sample_game.exe" "$root/WindowsNoEditor/ZB.exe"

  # The game takes its lock late, so the launcher keeps its check window up meanwhile (it looks
  # every 3 s, ten times, and ends with 1 as soon as the lock is held).
  local record=$dir/game-started.json
  (cd "$dir" && SAMPLE_GAME_RECORD="Z:$record" SAMPLE_GAME_LOCK_DELAY_MS=27000 SAMPLE_GAME_HOLD_MS=20000 \
     LAUNCHER_TEST_ENDING_BOX_MS=2000 exec wine "$app/Launcher.exe") >"$OUT/launcher.out" 2>&1 &
  local launcher=$!
  pids+=($launcher)

  # The check window: 640 x 300 (cw_window), the Quelt title bar 36 high above the content.
  local title=36 x="" y="" id geometry
  local end=$((SECONDS + DRAW_WAIT))
  while [ -z "$y" ] && [ "$SECONDS" -lt "$end" ] && kill -0 "$launcher" 2>/dev/null; do
    for id in $(xdotool search --onlyvisible --classname 'launcher.exe' 2>/dev/null); do
      geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
      if grep -qx 'WIDTH=640' <<<"$geometry" && grep -qx 'HEIGHT=300' <<<"$geometry"; then
        x=$(sed -n 's/^X=//p' <<<"$geometry") y=$(sed -n 's/^Y=//p' <<<"$geometry")
      fi
    done
    [ -n "$y" ] || sleep 0.5
  done
  if [ -z "$y" ]; then
    shot launcher-no-window
    fail "no 640 x 300 launcher window appeared ($OUT/launcher-no-window.png); the launcher's log:
$(cat "$dir/log/test.log" 2>/dev/null)"
  fi
  log "launcher: the check window at ($x, $y)"

  # Places from the layout file, measured from the content area below the title bar.
  local cy=$((y + title))
  local -a probes=(
    "background right of the check text|$((x + 600))|$((cy + 200))|243,243,243"
    "background between the first two dots|$((x + 311))|$((cy + 244))|243,243,243"
    "icon (cw_icon 24,16 64x64) near its top-left corner|$((x + 44))|$((cy + 22))|240,140,26"
    "icon middle|$((x + 56))|$((cy + 48))|240,140,26"
    "icon's transparent rounded corner|$((x + 25))|$((cy + 17))|243,243,243"
  )
  # The three dots (8 across, 14 apart, from (300, 240)): each animates from (176, 176, 176)
  # to black, so its centre is a grey no lighter than 176 and never the background.
  local -a dots=("$((x + 304))|$((cy + 244))" "$((x + 318))|$((cy + 244))" "$((x + 332))|$((cy + 244))")
  local bad="" shots=0 first_dots="" changed=0 p what px py want got
  end=$((SECONDS + DRAW_WAIT))
  while :; do
    shots=$((shots + 1))
    shot launcher-check-window
    bad=""
    for p in "${probes[@]}"; do
      IFS='|' read -r what px py want <<<"$p"
      got=$(pixel launcher-check-window "$px" "$py")
      [ "$got" = "$want" ] || bad+="  $what at ($px, $py): $got, expected $want"$'\n'
    done
    local now_dots="" i=0 r g b
    for p in "${dots[@]}"; do
      i=$((i + 1))
      IFS='|' read -r px py <<<"$p"
      got=$(pixel launcher-check-window "$px" "$py")
      IFS=, read -r r g b <<<"$got"
      if [ "$r" != "$g" ] || [ "$g" != "$b" ] || [ "$r" -gt 176 ]; then
        bad+="  dot $i at ($px, $py): $got, expected a grey between 0,0,0 and 176,176,176"$'\n'
      fi
      now_dots+="$got "
    done
    if [ -z "$bad" ]; then
      if [ -z "$first_dots" ]; then
        first_dots=$now_dots
        cp "$OUT/launcher-check-window.png" "$OUT/launcher-check-window-first.png"
      elif [ "$now_dots" != "$first_dots" ]; then
        changed=1
        break
      fi
    fi
    [ "$SECONDS" -lt "$end" ] && kill -0 "$launcher" 2>/dev/null || break
    sleep 0.3
  done
  if [ -n "$bad" ]; then
    fail "the check window's screenshot ($OUT/launcher-check-window.png) does not match:"$'\n'"$bad"
  fi
  [ "$changed" = 1 ] || fail "the three dots did not change colour over $shots screenshots (first $first_dots)"
  log "launcher: ${#probes[@]} layout probes and three animating dots match ($first_dots-> $now_dots)"

  # Then the game start: the sample game records its start, and the launcher ends with 1.
  local status=0
  for _ in $(seq 600); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$launcher" 2>/dev/null; then
    kill "$launcher" 2>/dev/null || true
    fail "the launcher was still running a minute after its check window; its log:
$(cat "$dir/log/test.log")"
  fi
  wait "$launcher" || status=$?
  cp "$dir/log/test.log" "$OUT/launcher-test.log" 2>/dev/null || true
  [ -f "$record" ] || fail "the sample game was not started; the launcher's log: $(cat "$dir/log/test.log")"
  log "launcher: the game was started: $(cat "$record")"
  grep -qF '"args":["-NoLoadingScreen","-RunType=1","-ansimalloc","-featureleveles31"]' "$record" ||
    fail "the game was not started with the default arguments: $(cat "$record")"
  [ "$status" = 1 ] || fail "the launcher ended with status $status, expected 1"
  log "launcher: ended with status 1"
}

if wants toolkit; then toolkit_window; fi
if wants check; then launcher_check_window; fi
if wants product; then
  # shellcheck source=scripts/wine_product.sh
  source "$ROOT/scripts/wine_product.sh"
  if [ ${#flows[@]} -gt 0 ]; then PRODUCT_FLOWS=("${flows[@]}"); fi
  product_flows
fi
log "all screenshot checks passed"
