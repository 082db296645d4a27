# The Windows product as a player gets it, under Wine: sourced by scripts/wine_screens.sh, which
# owns the one Xvfb and the one Wine prefix all its checks share, and its helpers (log, fail, shot,
# pixel, pids, work, OUT, BUILD, LINUX_BUILD, DRAW_WAIT). Every step is driven with xdotool like a
# person, checked by pixel probes on screenshots (build-windows/logs/screens/product/) and by what
# it leaves on disk, in the registry and at the service stand-in (tools/devserver, in its TLS mode:
# every request goes over HTTPS, checked by Schannel against the stand-in's test CA):
#   a. installer_pages: an older installer run interactively (welcome, folder, progress and finish
#      pages) into the prefix; installer_silent: the product's installer run silently over it
#      while the old launcher still runs (it waits for it; in place: a file only the old version
#      had goes, the player's log stays);
#   b. first_install: the installed Launcher.exe started as its Start-menu shortcut starts it
#      (target and working folder read from the .lnk): main window, start tap, download from the
#      stand-in, killed once the first 10 MiB part is stored and started again (it resumes), unpack
#      with the shipped 7z.exe, check window, the sample game started, status 1; version files,
#      cache file, tracking records, and the game's files byte for byte (Chinese names included);
#   d. update_accepted: a newer game version offered in the (forced) update window and taken;
#      blocks_update: a version that changes one small file, taken by blocks (the block map the
#      stand-in publishes; only that file's block fetched), then a removed file fetched back by its
#      block before the next start; the Start menu's repair shortcut is checked by installer_silent;
#      scaled_start: at 100, 150 and 200 % display scaling (LogPixels 96, 144, 192) the main
#      window's text is drawn for the scale (scripts/text_probe.py) and a tap in the middle of the
#      start button still starts; self_update: the stand-in publishes a newer launcher whose ".exe"
#      entry is a newer installer: the launcher fetches it (its check window saying so) and
#      starts it, the installer (driven; its finish page speaks of an update) replaces the
#      launcher in place and starts it, which removes the fetched installer and goes on to the game;
#   c. uninstall: the uninstaller, driven, removes the launcher, its shortcut, its entry and a
#      fetched installer left beside it, and leaves the game install and the cache file.
# The flows build on each other in this order (each starts from what the one before left).

P_OUT=$OUT/product
DIST=${LAUNCHER_DIST:-$ROOT/dist/windows}
PRODUCT_NSH=$BUILD/packaging/product.nsh
# A locale without Chinese, as most players have: the game's Chinese file names must still come through.
FLOW_LOCALE=${LAUNCHER_FLOW_LOCALE:-en_US.UTF-8}
PART=$((10 << 20))
DEFAULT_ARGS='["-NoLoadingScreen","-RunType=1","-ansimalloc","-featureleveles31"]'
ORANGE=240,140,26

# ---------- helpers ----------

nsh_value() { sed -n "s/^!define $1 \"\\(.*\\)\"\$/\\1/p" "$PRODUCT_NSH"; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
wine_env() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }

# reg_values KEY: "name=value" lines of a registry key (nothing when it is missing).
reg_values() {
  { wine reg query "$1" 2>/dev/null || true; } | tr -d '\r' |
    sed -n 's/^    \([^ ].*[^ ]\)    REG_[A-Z_]*    \(.*\)$/\1=\2/p; s/^    \([^ ].*[^ ]\)    REG_[A-Z_]*$/\1=/p'
}
reg_value() { reg_values "$1" | sed -n "s/^$2=//p"; }

# lnk_field FILE FIELD: "target", "workdir", "arguments" or "icon" of a Windows shortcut (MS-SHLLINK).
lnk_field() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", d, 20)[0]
pos, fields = 76, {}
if flags & 0x01:
    pos += 2 + struct.unpack_from("<H", d, pos)[0]
if flags & 0x02:
    size, _, _, _, base = struct.unpack_from("<5I", d, pos)
    fields["target"] = d[pos + base:d.index(b"\0", pos + base)].decode("latin-1")
    pos += size
for bit, name in ((0x04, "description"), (0x08, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
    if flags & bit:
        n = struct.unpack_from("<H", d, pos)[0]
        raw = d[pos + 2:pos + 2 + (2 * n if flags & 0x80 else n)]
        fields[name] = raw.decode("utf-16-le" if flags & 0x80 else "latin-1")
        pos += 2 + len(raw)
print(fields.get(sys.argv[2], "").rstrip("\0"))
PY
}

# json_get FILE KEY: a top-level value of a JSON file.
json_get() { python3 -c 'import json,sys; v=json.load(open(sys.argv[1], encoding="utf-8")).get(sys.argv[2]); print(json.dumps(v) if isinstance(v,(list,dict)) else v)' "$1" "$2"; }

# set_launcher_version CONFIG V: the launcher's own version in a launcherConfig.json.
set_launcher_version() {
  python3 - "$1" "$2" <<'PY'
import json, sys
c = json.load(open(sys.argv[1], encoding="utf-8"))
c["launcher"]["launcher_version"] = sys.argv[2]
json.dump(c, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY
}

# same_files FROM TO WHAT: every file of FROM is in TO with the same bytes; fails naming those that differ.
same_files() {
  local from=$1 to=$2 what=$3 bad="" f n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    cmp -s "$from/$f" "$to/$f" || bad+="  $f"$'\n'
  done < <(cd "$from" && find . -type f -printf '%P\0')
  [ -z "$bad" ] || fail "$what: these files differ from $from or are missing in $to:"$'\n'"$bad"
  log "$what: $n files byte-identical"
}

# origin ID: "X Y", the top-left corner of a window on the screen (nothing once it is gone).
origin() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^[XY]=//p' | paste -sd' ' || true; }

# probes SHOT WINDOW PROBE...: screenshots SHOT until every probe "what|x|y|R,G,B" (pixels from the
# top-left corner of the window $pwin, looked up for each screenshot, as a window may move) matches,
# for up to DRAW_WAIT seconds; fails naming the window and the probes that did not match, the first
# time and the last time the window was seen.
probes() {
  local name=$1 window=$2; shift 2
  local end=$((SECONDS + DRAW_WAIT)) bad seen="" first="" p what x y want got ox oy
  while :; do
    read -r ox oy < <(origin "$pwin"; echo)
    shot "product/$name"
    bad=""
    if [ -z "$oy" ]; then
      # What the last screenshot with the window showed is the better report.
      [ -n "$seen" ] && { bad=$seen; break; }
      bad="  the window is gone"$'\n'
    fi
    for p in "$@"; do
      [ -n "$oy" ] || break
      IFS='|' read -r what x y want <<<"$p"
      x=$((ox + x)) y=$((oy + y))
      got=$(pixel "product/$name" "$x" "$y")
      [ "$got" = "$want" ] || bad+="  $what at ($x, $y): $got, expected $want"$'\n'
    done
    [ -z "$bad" ] && break
    if [ -n "$oy" ]; then
      seen=$bad
      cp "$OUT/product/$name.png" "$OUT/product/$name-last-with-window.png"
      if [ -z "$first" ]; then
        first=$bad
        cp "$OUT/product/$name.png" "$OUT/product/$name-first-mismatch.png"
      fi
    fi
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.5
  done
  [ -z "$bad" ] || fail "the $window ($P_OUT/$name.png${seen:+, $name-last-with-window.png}) does not match:
$bad${first:+at first ($name-first-mismatch.png):
$first}"
  log "$window: $# probes match ($name.png)"
}

# tap X Y: a press and release of the left button at X, Y in the window $pwin, as a person's tap.
tap() {
  local ox oy
  read -r ox oy < <(origin "$pwin"; echo)
  [ -n "$oy" ] || fail "the window to tap at ($1, $2) is gone"
  xdotool mousemove $((ox + $1)) $((oy + $2))
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}

# ---------- the installer's windows ----------

# setup_window TITLE: the visible window of that title: sets win, wx, wy, ww, wh.
setup_window() {
  local end=$((SECONDS + DRAW_WAIT)) geometry
  win="" pwin=""
  while [ -z "$win" ] && [ "$SECONDS" -lt "$end" ]; do
    # The modern look's pages add a blank subcaption to some titles.
    win=$(xdotool search --onlyvisible --name "^$1 ?\$" 2>/dev/null | head -1) || true
    [ -n "$win" ] || sleep 0.3
  done
  [ -n "$win" ] || { shot "product/no-$1"; fail "no '$1' window appeared ($P_OUT/no-$1.png)"; }
  geometry=$(xdotool getwindowgeometry --shell "$win")
  wx=$(sed -n 's/^X=//p' <<<"$geometry") wy=$(sed -n 's/^Y=//p' <<<"$geometry")
  ww=$(sed -n 's/^WIDTH=//p' <<<"$geometry") wh=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  pwin=$win
  log "'$1' window ${ww}x$wh at ($wx, $wy)"
}

# press KEY...: keys typed into the setup window (no window manager: focus it first).
press() {
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  xdotool key --window "$win" "$@"
}

# The pages of the installer's modern look at 96 dpi: the welcome and finish pages show the
# 164 x 314 picture at the left (the product icon on dark grey); the other pages a white header
# with the installer's icon at its right end.
side_picture_probes() {
  echo "side picture's grey|10|250|40,40,40"
  echo "product icon on the side picture|45|110|$ORANGE"
}
header_probes() {
  echo "white header|100|10|255,255,255"
  echo "installer icon in the header|$((ww - 42))|25|$ORANGE"
}
mapfile_probes() { mapfile -t page < <("$@"); }

# wait_entry_version V: the installed programs' entry names V (the installer writes it last).
wait_entry_version() {
  local end=$((SECONDS + DRAW_WAIT)) got=""
  while [ "$SECONDS" -lt "$end" ]; do
    got=$(reg_value "$UNINST_KEY" DisplayVersion)
    [ "$got" = "$1" ] && return 0
    sleep 0.5
  done
  shot product/no-entry-$1
  fail "the installer did not register version $1 (the entry says '${got:-nothing}'; $P_OUT/no-entry-$1.png)"
}

# ---------- the installed product ----------

# installed_state: the install folder from the uninstall entry, and the shortcut (Linux paths).
installed_state() {
  inst_win=$(reg_value "$UNINST_KEY" InstallLocation)
  [ -n "$inst_win" ] || fail "no uninstall entry $UNINST_KEY"
  inst=$(unix_path "$inst_win")
  parent=$(dirname "$inst")
}

# check_installed PAYLOAD VERSION: the files, the entry in the installed programs and the
# shortcut of an install of PAYLOAD as VERSION.
check_installed() {
  local payload=$1 version=$2
  installed_state
  [ "$inst_win" = "$DEFAULT_DIR_WIN" ] || fail "installed into $inst_win, expected $DEFAULT_DIR_WIN"
  local expected actual
  expected=$( (cd "$payload" && find Launcher.exe resources -path resources/samples -prune -o -type f -print;
               echo uninstall.exe) | LC_ALL=C sort)
  actual=$( (cd "$inst" && find . -type f ! -path './log/*' ! -name services.override.json -printf '%P\n') | LC_ALL=C sort)
  [ "$expected" = "$actual" ] || fail "the install folder $inst holds other files than the installer's payload:
$(diff <(echo "$expected") <(echo "$actual"))"
  local f
  for f in Launcher.exe resources/launcherConfig.json resources/bin/7z.exe resources/icon.png; do
    cmp -s "$payload/$f" "$inst/$f" || fail "$inst/$f differs from the installer's $f"
  done
  [ -d "$inst/log" ] || fail "the installer did not make $inst/log (the launcher logs there and never makes it)"
  # A signed build: the uninstaller the install wrote out is the signed one makensis packed.
  if [ -n "${LAUNCHER_SIGN_CHECK_CERT:-}" ]; then
    osslsigncode verify -in "$inst/uninstall.exe" -CAfile "$LAUNCHER_SIGN_CHECK_CERT" >"$P_OUT/uninstall-verify.out" 2>&1 ||
      fail "the installed uninstall.exe carries no valid signature by $LAUNCHER_SIGN_CHECK_CERT: $(tail -5 "$P_OUT/uninstall-verify.out")"
  fi

  local values want v
  values=$(reg_values "$UNINST_KEY")
  for want in "DisplayName=$PRODUCT" "DisplayVersion=$version" "Publisher=$PUBLISHER" \
              "DisplayIcon=$inst_win\\Launcher.exe,0" "InstallLocation=$inst_win" \
              "UninstallString=\"$inst_win\\uninstall.exe\"" "QuietUninstallString=\"$inst_win\\uninstall.exe\" /S" \
              "NoModify=0x1" "NoRepair=0x1"; do
    grep -qxF "$want" <<<"$values" || fail "the uninstall entry lacks $want; it holds:
$values"
  done
  # EstimatedSize in KiB: what the folder holds.
  local size kib
  size=$(sed -n 's/^EstimatedSize=//p' <<<"$values")
  size=$((size))
  kib=$(find "$inst" -type f -printf '%s\n' | awk '{ total += $1 } END { print int(total / 1024) }')
  [ "$size" -ge $((kib - 64)) ] && [ "$size" -le $((kib + 64)) ] ||
    fail "the uninstall entry's EstimatedSize is $size KiB, the folder holds $kib KiB"

  [ -f "$LNK" ] || fail "no Start-menu shortcut at $LNK"
  for want in "target|$inst_win\\Launcher.exe" "workdir|$inst_win" "icon|$inst_win\\Launcher.exe"; do
    v=$(lnk_field "$LNK" "${want%%|*}")
    [ "$v" = "${want#*|}" ] || fail "the shortcut's ${want%%|*} is '$v', expected '${want#*|}'"
  done
  [ -f "$REPAIR_LNK" ] || fail "no Start-menu repair shortcut at $REPAIR_LNK"
  for want in "target|$inst_win\Launcher.exe" "workdir|$inst_win" "arguments|--repair"; do
    v=$(lnk_field "$REPAIR_LNK" "${want%%|*}")
    [ "$v" = "${want#*|}" ] || fail "the repair shortcut's ${want%%|*} is '$v', expected '${want#*|}'"
  done
  log "installed $version: files, entry ($PRODUCT $version, $PUBLISHER, $size KiB) and shortcut right${LAUNCHER_SIGN_CHECK_CERT:+; uninstall.exe signed}"
}

# A payload (a dist/windows-like folder) of this build as launcher VERSION.
payload_as() {
  local dir=$1 version=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$DIST/Launcher.exe" "$DIST/resources" "$dir/"
  set_launcher_version "$dir/resources/launcherConfig.json" "$version"
}

build_setup() { LAUNCHER_SETUP_COMPRESSOR=zlib bash "$ROOT/packaging/windows/build_installer.sh" "$1" "$PRODUCT_NSH" "$2" 2>"$P_OUT/makensis.err"; }

# ---------- the stand-in and the launcher ----------

# serve ARGS...: (re)starts the stand-in on the shared data folder; the installed launcher's
# services.override.json (the tests' file beside it) follows its port.
serve() {
  if [ -n "${devserver:-}" ]; then kill "$devserver" 2>/dev/null || true; wait "$devserver" 2>/dev/null || true; fi
  : >"$P_OUT/devserver.out"
  LC_ALL=C.UTF-8 "$LINUX_BUILD/bin/devserver" --port 0 --records "$RECORDS" --data "$work/cdn" --pack-level 0 \
    --tls good --tls-ca "$P_OUT/ca.pem" "$@" >"$P_OUT/devserver.out" 2>&1 &
  devserver=$!
  pids+=($devserver)
  local port=""
  for _ in $(seq 300); do
    port=$(sed -n 's/^port: //p' "$P_OUT/devserver.out")
    [ -n "$port" ] && break
    kill -0 "$devserver" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || fail "the devserver did not start: $(cat "$P_OUT/devserver.out")"
  # HTTPS as in production, the certificate checked by Schannel against the stand-in's test CA only.
  # localhost, not 127.0.0.1: libcurl's Schannel back end matches a certificate's DNS names only.
  python3 -c 'import json, sys; json.dump({"base": "https://localhost:" + sys.argv[1], "caFile": sys.argv[2]}, open(sys.argv[3], "w"))' \
    "$port" "$(winepath -w "$P_OUT/ca.pem" 2>/dev/null | tr -d '\r')" "$inst/services.override.json"
}

# records KIND [FROM]: the stand-in's records of one kind as JSON lines, from line FROM on.
records() { tail -n +"${2:-1}" "$RECORDS" | grep "\"kind\":\"$1\"" || true; }
record_count() { wc -l <"$RECORDS"; }
# tracking_kinds [FROM]: the qv_kind of each tracking post, in order.
tracking_kinds() { records tracking "${1:-1}" | { grep -o 'qv_kind\\":\\"[a-z_]*' || true; } | sed 's/.*\\"//' | paste -sd' '; }

# version_dir V MIB: a game version: the sample game as WindowsNoEditor/ZB.exe, a text naming the
# version, MIB MiB of incompressible content (the same for the same V, so that a flow run alone
# finds what an earlier run installed), and files and a folder with Chinese names.
version_dir() {
  local dir=$work/versions/$1
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir/WindowsNoEditor/中文目录"
    cp "$BUILD/bin/sample_game.exe" "$dir/WindowsNoEditor/ZB.exe"
    printf '%s' "$1" >"$dir/WindowsNoEditor/release.txt"
    python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(sys.argv[1]).randbytes(int(sys.argv[2]) << 20))' \
      "$1" "$2" >"$dir/WindowsNoEditor/content.pak"
    printf '中文内容 %s' "$1" >"$dir/WindowsNoEditor/中文目录/文件 一.txt"
    printf 'version %s' "$1" >"$dir/WindowsNoEditor/资源说明.txt"
  fi
  echo "$dir"
}
v1() { version_dir 1.0.0 55; }
v2() { version_dir 1.0.1 17; }

# start_launcher NAME [ENV...]: the installed Launcher.exe as the Start-menu shortcut starts it:
# its target, in its working folder.
start_launcher() {
  local name=$1; shift
  local target workdir
  target=$(lnk_field "$LNK" target) workdir=$(lnk_field "$LNK" workdir)
  rm -f "$GAME_RECORD"
  log_from=1
  if [ -f "$inst/log/test.log" ]; then log_from=$(($(wc -l <"$inst/log/test.log") + 1)); fi
  (cd "$(unix_path "$workdir")" && exec env LC_ALL="$FLOW_LOCALE" SAMPLE_GAME_RECORD="Z:$GAME_RECORD" \
     SAMPLE_GAME_HOLD_MS=6000 LAUNCHER_TEST_ENDING_BOX_MS=2000 "$@" wine "$target") >"$P_OUT/$name.out" 2>&1 &
  launcher=$!
  pids+=($launcher)
}

launcher_log() { tail -40 "$inst/log/test.log" 2>/dev/null; }

# wait_log TEXT: waits for a line with TEXT in the launcher's log, written since the last
# start_launcher.
wait_log() {
  local end=$((SECONDS + DRAW_WAIT))
  while [ "$SECONDS" -lt "$end" ]; do
    tail -n +"$log_from" "$inst/log/test.log" 2>/dev/null | grep -qF "$1" && return 0
    sleep 0.3
  done
  fail "the launcher's log never said '$1' (the launcher $(kill -0 "$launcher" 2>/dev/null && echo "still runs" || echo "has ended")); its end:
$(launcher_log)
the game folder: $(ls -l "$GAME_ROOT" 2>&1 | tail -n +2 | tr -s ' ' | cut -d' ' -f5,9 | paste -sd',')
the stand-in's last records: $(tail -n 3 "$RECORDS" | cut -c1-160)"
}

# check_window SHOT WHAT: the check window (it has the download and unpack windows' size: it is
# told by the log line that opens it, and by the bar's place now empty).
check_window() {
  wait_log "Start CheckWindow"
  local w h
  read -r w h < <(size_of cw_window)
  launcher_window "$w" "$h" "$1"
  probes "$1" "$2" "icon|$(at cw_icon 20 6)|$ORANGE" "no bar where the download's was|$(at dw_progressBar 590 6)|0,0,0"
}

# window_texts TITLE: what the controls of the window titled TITLE say, a line each (what a page of
# the installer says, which a pixel probe cannot tell).
window_texts() { wine "$BUILD/bin/window_texts.exe" "$1" 2>/dev/null | tr -d '\r'; }

# page_says TITLE WHAT TEXT...: the window's controls say each TEXT.
page_says() {
  local title=$1 what=$2 said text; shift 2
  said=$(window_texts "$title")
  for text in "$@"; do
    grep -qF "$text" <<<"$said" || fail "the $what does not say '$text'; it says:
$said"
  done
  log "$what says: $(paste -sd'|' <<<"$said" | cut -c1-200)"
}

# line_ink SHOT WHAT KEY: text is drawn on the line the layout's textsSet KEY places in the launcher
# window $pwin: its first 260 x 18 pixels are not one plain colour (glyphs on a plain background).
line_ink() {
  local name=$1 what=$2 key=$3 left top ox oy spread end=$((SECONDS + DRAW_WAIT))
  read -r left top < <(python3 -c 'import json,sys; t=json.load(open(sys.argv[1], encoding="utf-8"))["textsSet"][sys.argv[2]]; print(t["left"], t["top"])' \
    "$DIST/resources/launcherConfig.json" "$key")
  while :; do
    read -r ox oy < <(origin "$pwin"; echo)
    shot "product/$name"
    if [ -n "$oy" ]; then
      spread=$(convert "$OUT/product/$name.png" -crop "$((260 * SCALE / 100))x$((18 * SCALE / 100))+$((ox + left * SCALE / 100))+$((oy + (TITLE + top) * SCALE / 100))" \
        +repage -colorspace gray -format '%[fx:int(100*(maxima-minima))]' info: 2>/dev/null || echo 0)
      if [ "${spread:-0}" -ge 30 ]; then
        log "$what: text on its line ($name.png)"
        return 0
      fi
    fi
    [ "$SECONDS" -lt "$end" ] || fail "the $what shows no text on its line $key ($P_OUT/$name.png); the launcher's log:
$(launcher_log)"
    sleep 0.5
  done
}

# visible_windows: "id 'title' WxH at X,Y" of every mapped window, for a report.
visible_windows() {
  local id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    echo "  $id '$(xdotool getwindowname "$id" 2>/dev/null)' $(xdotool getwindowgeometry --shell "$id" 2>/dev/null |
      sed -n 's/^\(WIDTH\|HEIGHT\|X\|Y\)=//p' | paste -sd' ' | awk '{print $3 "x" $4 " at " $1 "," $2}')"
  done
}

# launcher_window W H WHAT: waits for the launcher's W x H window (screen pixels): sets lwin, lx, ly.
launcher_window() {
  local want_w=$1 want_h=$2 what=$3 end=$((SECONDS + DRAW_WAIT)) id geometry
  lwin=""
  while [ "$SECONDS" -lt "$end" ]; do
    # The top-level window, by its title: Wine also gives the GL child window it draws into the
    # program's class, and makes that one anew when the window is resized.
    for id in $(xdotool search --onlyvisible --name "^$PRODUCT\$" 2>/dev/null); do
      geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
      if grep -qx "WIDTH=$want_w" <<<"$geometry" && grep -qx "HEIGHT=$want_h" <<<"$geometry"; then
        lwin=$id pwin=$id
        return 0
      fi
    done
    sleep 0.3
  done
  shot "product/no-$what"
  # A window of the program's class of that size, but without the product's name as its title.
  for id in $(xdotool search --onlyvisible --classname 'launcher.exe' 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
    if grep -qx "WIDTH=$want_w" <<<"$geometry" && grep -qx "HEIGHT=$want_h" <<<"$geometry"; then
      fail "the launcher's $want_w x $want_h window ($what) is titled '$(xdotool getwindowname "$id")', expected '$PRODUCT' ($P_OUT/no-$what.png)"
    fi
  done
  fail "no $want_w x $want_h launcher window ($what) appeared ($P_OUT/no-$what.png); the visible windows:
$(visible_windows)
the launcher's log:
$(launcher_log)"
}

# at KEY DX DY: "x|y" of the pixel DX, DY into the layout place KEY of the launcher's window (below
# its title bar), from the window's corner, at the display scaling SCALE (percent).
at() {
  local key=${1,,}
  echo "$(((L_LEFT[$key] + $2) * SCALE / 100))|$(((TITLE + L_TOP[$key] + $3) * SCALE / 100))"
}
middle() { at "$1" $((L_W[${1,,}] / 2)) $((L_H[${1,,}] / 2)) | tr '|' ' '; }
size_of() { echo "$((L_W[${1,,}] * SCALE / 100)) $(((L_H[${1,,}]) * SCALE / 100))"; }

# The taskbar and task switcher name the borderless window and show the product icon: its title,
# and the orange of the icon among the pixels of the icon property Wine gives the X window.
check_window_identity() {
  local name icon
  name=$(xdotool getwindowname "$lwin")
  [ "$name" = "$PRODUCT" ] || fail "the launcher window's title is '$name', expected '$PRODUCT'"
  icon=$(xprop -id "$lwin" -f _NET_WM_ICON 32x _NET_WM_ICON 2>/dev/null || true)
  grep -q '0xfff08c1a' <<<"$icon" ||
    fail "the launcher window has no product icon (no orange pixel in _NET_WM_ICON): $(head -c 300 <<<"$icon")"
  log "launcher window: title '$name' and the product icon"
}

# wait_end SECONDS: waits for the launcher to end, its status in $status (fails when it still runs then).
wait_end() {
  for _ in $(seq $(($1 * 10))); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$launcher" 2>/dev/null; then
    kill "$launcher" 2>/dev/null || true
    fail "the launcher still ran $1 s on; its log:
$(launcher_log)"
  fi
  status=0
  wait "$launcher" || status=$?
}

# game_started: waits for the sample game's record and checks it was started with the default
# arguments. The game holds its lock 6 s: the launcher, which looks every 3 s, sees it and ends.
game_started() {
  for _ in $(seq $((DRAW_WAIT * 5))); do [ -s "$GAME_RECORD" ] && break; sleep 0.2; done
  [ -s "$GAME_RECORD" ] || fail "the sample game was not started; the launcher's log:
$(launcher_log)"
  grep -qF "\"args\":$DEFAULT_ARGS" "$GAME_RECORD" ||
    fail "the game was not started with the default arguments: $(cat "$GAME_RECORD")"
  log "the game was started: $(cat "$GAME_RECORD")"
}
# game_ended: waits for the sample game to release and delete its lock (a launcher started while
# the game runs would say so instead of going on).
game_ended() {
  local lock=$GAME_ROOT/ZembrialSaved/Saved/launcher.lock
  for _ in $(seq 150); do [ -e "$lock" ] || return 0; sleep 0.1; done
  fail "the sample game still holds $lock"
}

# check_game_install VERSION FOLDER: the version files name VERSION and the game's files are
# byte-identical to the published FOLDER.
check_game_install() {
  local version=$1 folder=$2
  [ "$(cat "$GAME_ROOT/WindowsNoEditor/version.config" 2>/dev/null)" = "$version" ] ||
    fail "WindowsNoEditor/version.config holds '$(cat "$GAME_ROOT/WindowsNoEditor/version.config" 2>/dev/null)', expected $version"
  [ "$(json_get "$GAME_ROOT/last.json" version)" = "$version" ] ||
    fail "last.json names '$(json_get "$GAME_ROOT/last.json" version)', expected $version"
  [ ! -e "$GAME_ROOT/$version.7z" ] && [ ! -e "$GAME_ROOT/$version.7z.tmp" ] ||
    fail "the archive or its resume file is still in $GAME_ROOT"
  same_files "$folder" "$GAME_ROOT" "the game install of $version"
}

# ---------- a. the installer ----------

installer_pages() {
  log "installer: an older installer (0.9.0) run interactively into the prefix"
  payload_as "$work/dist-0.9.0" 0.9.0
  # A file only the older version has: the newer installer must not leave it behind.
  cp "$DIST/resources/icon.png" "$work/dist-0.9.0/resources/retired.png"
  OLD_SETUP=$(build_setup "$work/dist-0.9.0" "$work/setup-0.9.0") || fail "makensis: $(cat "$P_OUT/makensis.err")"

  (exec env LC_ALL="$FLOW_LOCALE" wine "$OLD_SETUP") >"$P_OUT/setup-0.9.0.out" 2>&1 &
  local setup=$!
  pids+=($setup)
  local -a page
  setup_window "$PRODUCT Setup"
  mapfile_probes side_picture_probes
  probes a1-welcome "installer's welcome page" "${page[@]}"
  press Return
  mapfile_probes header_probes
  probes a2-folder "installer's folder page" "${page[@]}"
  press Return
  # The progress page moves on to the finish page by itself once the entry is written.
  wait_entry_version 0.9.0
  mapfile_probes side_picture_probes
  probes a3-finish "installer's finish page" "${page[@]}"
  page_says "$PRODUCT Setup" "fresh install's finish page" "$PRODUCT 0.9.0 has been installed"
  # A fresh install offers to start the launcher (its box is ticked); here the shortcut starts it
  # later: the box is unticked with its key (the log shows below that nothing started).
  press alt+s
  shot product/a4-finish-unticked
  press Return
  for _ in $(seq 100); do kill -0 "$setup" 2>/dev/null || break; sleep 0.2; done
  local status=0
  wait "$setup" || status=$?
  [ "$status" = 0 ] || fail "the interactive installer ended with status $status"
  check_installed "$work/dist-0.9.0" 0.9.0
  [ -f "$inst/resources/retired.png" ] || fail "the 0.9.0 payload's resources/retired.png is not installed"
  sleep 3
  ! xdotool search --onlyvisible --name "^$PRODUCT\$" >/dev/null 2>&1 && [ ! -e "$inst/log/test.log" ] ||
    fail "the launcher was started from the finish page although its box was unticked"
}

installer_silent() {
  log "installer: $(basename "$SETUP") run silently over 0.9.0 while the old launcher still runs"
  printf 'a line of the player log\n' >"$inst/log/test.log"
  # The self-update starts the installer and then ends, so the installer may find the old launcher
  # running for a moment: it waits for it. Here the old launcher finds no services (nothing listens
  # on port 1), shows its notice for 6 s and ends.
  echo '{"base": "http://127.0.0.1:1"}' >"$inst/services.override.json"
  start_launcher a-running LAUNCHER_TEST_ENDING_BOX_MS=6000
  wait_log "LauncherInitialize"
  kill -0 "$launcher" 2>/dev/null || fail "the old launcher ended before the installer started: $(launcher_log)"
  local status=0 start=$SECONDS
  LC_ALL="$FLOW_LOCALE" timeout 120 wine "$SETUP" /S >"$P_OUT/setup-silent.out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "the silent installer ended with status $status: $(cat "$P_OUT/setup-silent.out")"
  wait_end 30
  [ "$status" = 1 ] || fail "the old launcher ended with status $status after its notice, expected 1"
  log "installer: it waited $((SECONDS - start)) s for the old launcher to end"
  check_installed "$DIST" "$VERSION"
  [ ! -e "$inst/resources/retired.png" ] || fail "the upgrade left resources/retired.png, which only 0.9.0 had"
  grep -q 'a line of the player log' "$inst/log/test.log" || fail "the upgrade did not keep log/test.log"
  rm "$inst/log/test.log"
  log "installer: upgraded in place to $VERSION; the old version's own file gone, the log kept"
}

# ---------- b. first install, killed during the download and resumed ----------

first_install() {
  log "first install: through the installed launcher, from its shortcut"
  # A first install: no game and no remembered folder yet.
  rm -rf "$GAMES" "$CACHE_FILE"
  local V1
  V1=$(v1)
  local archive=/cdn/Editor_Win64/1.0.0/1.0.0.7z
  # Five workers fetch five 10 MiB parts side by side: 55 MiB give a sixth still missing when
  # the first part is stored. The download is slowed so that it can be caught in between.
  serve --publish "$V1" --version 1.0.0 --fault "$archive:slow=60"
  start_launcher b-first
  read -r w h < <(size_of mw_window)
  launcher_window "$w" "$h" main-window
  check_window_identity
  probes b1-main "main window" "start button|$(at mw_startButton 10 24)|$ORANGE" "icon|$(at mw_icon 20 6)|$ORANGE" \
    "folder button|$(at mw_foldButton 10 18)|58,58,58"
  [ ! -e "$CACHE_FILE" ] || fail "the cache file $CACHE_FILE exists before the start tap"
  tap $(middle mw_startButton)

  # The download window, killed once the resume file says the first part is stored (the bar moves
  # a part at a time).
  local size tmp="$GAME_ROOT/1.0.0.7z.tmp" stored=0
  size=$(stat -c %s "$work/cdn/Editor_Win64/1.0.0/1.0.0.7z")
  for _ in $(seq 1500); do
    stored=$( (od -An -tu1 -j $((size + 15 - size % 16 + 16)) -N4 "$tmp" 2>/dev/null || true) |
             awk '{print ($1 * 16777216) + ($2 * 65536) + ($3 * 256) + $4}')
    [ "${stored:-0}" -ge "$PART" ] && break
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.05
  done
  [ "${stored:-0}" = "$PART" ] || fail "the first 10 MiB part was never stored in $tmp (stored: ${stored:-none}); log:
$(launcher_log)"
  # The stand-in is paused while the window is looked at: the rest of the download would otherwise
  # race the screenshots, and on a busy machine the unpack window (of the same size) can win.
  kill -STOP "$devserver"
  read -r w h < <(size_of dw_window)
  launcher_window "$w" "$h" download-window
  probes b2-download "download window, its first part stored" "icon|$(at dw_icon 20 6)|$ORANGE" \
    "bar's filled start|$(at dw_progressBar 2 6)|$ORANGE" "bar's empty end|$(at dw_progressBar 590 6)|60,60,60"
  kill -9 "$launcher"
  wait "$launcher" 2>/dev/null || true
  kill -CONT "$devserver"
  [ ! -e "$GAME_ROOT/1.0.0.7z" ] || fail "the download ended before the launcher was killed"
  log "first install: killed with the first part stored ($stored of $size bytes' first part)"
  local from
  from=$(($(record_count) + 1))

  start_launcher b-again
  read -r w h < <(size_of mw_window)
  launcher_window "$w" "$h" main-window-again
  # The remembered folder: no folder button any more.
  probes b3-main-again "main window, started again" "start button|$(at mw_startButton 10 24)|$ORANGE" \
    "no folder button|$(at mw_foldButton 10 18)|0,0,0"
  tap $(middle mw_startButton)
  # The check window comes within a few seconds. A range that went silent once held this run for
  # the low-speed rule's minute; an idle worker now asks for a silent range again after about 2 s.
  local tapped=$SECONDS
  check_window b4-check "check window"
  if [ $((SECONDS - tapped)) -ge 30 ]; then
    # A slow run that still passed: what both sides said, to find where the time went.
    log "first install: the second run took $((SECONDS - tapped)) s to its check window; its log since the start:
$(tail -n +"$log_from" "$inst/log/test.log" | cut -c1-200)
the stand-in's records since the kill:
$(tail -n +"$from" "$RECORDS" | cut -c1-200)"
  fi
  game_started
  local status
  wait_end 60
  [ "$status" = 1 ] || fail "the launcher ended with status $status after the game start, expected 1"
  game_ended

  # The second run asked only for what was missing.
  local second bytes starts
  second=$(records cdn "$from")
  bytes=$( (grep -o '"bytes":[0-9]*' <<<"$second" || true) | cut -d: -f2 | awk '{ total += $1 } END { print total + 0 }')
  starts=$( (grep -o '"range":"bytes=[0-9]*' <<<"$second" || true) | grep -o '[0-9]*$' | sort -n | head -1)
  [ -n "$second" ] && [ "${bytes:-0}" -le $((size - PART)) ] && [ "${starts:-0}" -ge "$PART" ] ||
    fail "the second run did not resume: it fetched ${bytes:-0} of $size bytes, from byte ${starts:-?}:
$second"
  log "first install: the second run resumed: $bytes of $size bytes, the first range from byte $starts"

  # Windows in order, the shipped archiver, the records, the files.
  local lines
  lines=$( (grep -n -E 'Start Download Window!|Start VerifyWindow|Start CheckWindow' "$inst/log/test.log" || true) | tail -3 | cut -d: -f2-)
  grep -q 'Start VerifyWindow' <<<"$lines" || fail "no unpack window in the second run's log"
  grep -qF "$inst_win\\resources\\bin\\7z.exe" "$inst/log/test.log" ||
    grep -qF "resources\\bin\\7z.exe" "$inst/log/test.log" || fail "the log does not show the shipped 7z.exe at work"
  [ "$(cat "$CACHE_FILE")" = "$GAMES_WIN" ] || fail "the cache file holds '$(cat "$CACHE_FILE")', expected $GAMES_WIN"
  # The first run posted the folder choice and was killed in the download; the second, with the
  # folder remembered, posts the version comparison, then the tap and the three stages.
  local first kinds
  first=$(head -n $((from - 1)) "$RECORDS" | { grep -o 'qv_kind\\":\\"[a-z_]*' || true; } | sed 's/.*\\"//' | paste -sd' ')
  kinds=$(tracking_kinds "$from")
  [ "$first" = zb_install_launcher ] || fail "the killed run's tracking records are '$first', expected zb_install_launcher"
  [ "$kinds" = "zb_version_com zb_install_launcher zb_download_package zb_unpackage zb_local_verification" ] ||
    fail "the second run's tracking records are '$kinds'"
  check_game_install 1.0.0 "$V1"
  # Every request went to a server that speaks only TLS; the launcher trusted its test CA and nothing else.
  grep -qF "HTTPS certificates are checked against" "$inst/log/test.log" ||
    fail "the launcher's log does not say it checks HTTPS certificates against the stand-in's CA"
  log "first install over HTTPS: main -> start -> download (killed, resumed) -> unpack -> check -> game; status 1; records: $first | $kinds"
}

# ---------- d. an update offered and taken ----------

update_accepted() {
  log "update: 1.0.1 offered in the update window and taken"
  local V1 V2
  V1=$(v1) V2=$(v2)
  serve --publish "$V1" --version 1.0.0 --publish "$V2" --version 1.0.1
  start_launcher d-update
  # No A/B group says otherwise: the update is the forced form, one button.
  read -r w h < <(size_of uw_force_window)
  launcher_window "$w" "$h" update-window
  probes d1-update "update window" "update button|$(at uw_force_updateButton 10 24)|$ORANGE" \
    "icon|$(at uw_icon 20 6)|$ORANGE"
  tap $(middle uw_force_updateButton)
  check_window d2-check "check window after the update"
  game_started
  local status
  wait_end 60
  [ "$status" = 1 ] || fail "the launcher ended with status $status after the update, expected 1"
  game_ended
  check_game_install 1.0.1 "$V2"
}

# ---------- c2. an update by blocks, and a removed file fetched back before a start ----------

# 1.0.2: 1.0.1's game with another release text: of its archive only a small file's block changes.
v3() {
  local dir=$work/versions/1.0.2
  if [ ! -d "$dir" ]; then
    cp -r "$(v2)" "$dir"
    printf '%s' 1.0.2 >"$dir/WindowsNoEditor/release.txt"
  fi
  echo "$dir"
}

# archive_bytes VERSION FROM: the bytes the stand-in promised for VERSION's archive in the records
# from line FROM on.
archive_bytes() {
  records cdn "$2" | python3 -c 'import json, sys; print(sum(r["bytes"] for r in map(json.loads, sys.stdin) if r["path"].endswith("/" + sys.argv[1] + ".7z")))' "$1"
}

blocks_update() {
  log "update by blocks: 1.0.2 changes one small file of 1.0.1, whose block alone is fetched; then a removed file is fetched back before a start"
  local V2 V3 from fetched size status
  V2=$(v2) V3=$(v3)
  serve --publish "$V2" --version 1.0.1 --publish "$V3" --version 1.0.2
  from=$(($(record_count) + 1))
  start_launcher d-blocks
  read -r w h < <(size_of uw_force_window)
  launcher_window "$w" "$h" update-window-blocks
  tap $(middle uw_force_updateButton)
  check_window d3-check "check window after the update by blocks"
  game_started
  wait_end 60
  [ "$status" = 1 ] || fail "the launcher ended with status $status after the update by blocks, expected 1"
  game_ended
  check_game_install 1.0.2 "$V3"
  grep -q "update by blocks to 1.0.2 finished" "$inst/log/test.log" ||
    fail "the update did not go by blocks; the launcher's log:
$(launcher_log)"
  fetched=$(archive_bytes 1.0.2 "$from")
  size=$(stat -c %s "$work/cdn/Editor_Win64/1.0.2/1.0.2.7z")
  [ "$fetched" -lt $((size / 8)) ] || fail "the update by blocks fetched $fetched of the archive's $size bytes"
  log "the update by blocks fetched $fetched of the archive's $size bytes"

  rm "$GAME_ROOT/WindowsNoEditor/中文目录/文件 一.txt"
  from=$(($(record_count) + 1))
  start_launcher d-repair
  check_window d4-check "check window after the repair before the start"
  game_started
  wait_end 60
  [ "$status" = 1 ] || fail "the launcher ended with status $status after the repair, expected 1"
  game_ended
  check_game_install 1.0.2 "$V3"
  grep -q "1 files repaired" "$inst/log/test.log" || fail "no repair was logged; the launcher's log:
$(launcher_log)"
  fetched=$(archive_bytes 1.0.2 "$from")
  [ "$fetched" -lt $((1 << 20)) ] || fail "the repair of one small file fetched $fetched bytes"
  log "the removed file was fetched back with $fetched bytes of the archive"
}

# ---------- d. a paused, capped download and a start without the services ----------

# log_time TEXT: the seconds of the day of the launcher log's last line with TEXT.
log_time() {
  python3 - "$inst/log/test.log" "$1" <<'PY'
import re, sys
t = None
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if sys.argv[2] in line:
        m = re.match(r"\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d\.\d+)\]", line)
        if m:
            t = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
print(t if t is not None else "")
PY
}

paused_capped() {
  log "pause and cap: 1.0.1 fetched again under the maker's 1 MiB/s cap, paused and resumed in the download window"
  local V2 config=$inst/resources/launcherConfig.json
  V2=$(v2)
  cp "$config" "$work/config-before-cap"
  python3 -c 'import json, sys; c = json.load(open(sys.argv[1], encoding="utf-8")); c["downloadSpeedLimit"] = 1048576; json.dump(c, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False, indent=2)' "$config"
  rm -rf "$GAME_ROOT"
  serve --publish "$V2" --version 1.0.1
  start_launcher e-paused
  read -r w h < <(size_of mw_window)
  launcher_window "$w" "$h" main-window-for-pause
  tap $(middle mw_startButton)
  wait_log "Start Download Window!"
  read -r w h < <(size_of dw_window)
  launcher_window "$w" "$h" download-window-for-pause
  probes e1-download "download window with its pause button" "pause button|$(at dw_pauseButton 6 18)|58,58,58"
  tap $(middle dw_pauseButton)
  probes e2-paused "download window, paused" "resume button|$(at dw_pauseButton 6 18)|$ORANGE"
  wait_log "download paused"
  sleep 1
  local asked
  asked=$(record_count)
  sleep 3
  [ "$(record_count)" = "$asked" ] || fail "the stand-in was asked while the download was paused: $(tail -n +"$((asked + 1))" "$RECORDS" | cut -c1-160)"
  [ ! -e "$GAME_ROOT/1.0.1.7z" ] || fail "the download ended before the pause"
  tap $(middle dw_pauseButton)
  wait_log "download resumed"
  check_window e3-check "check window after the resumed download"
  game_started
  local status
  wait_end 60
  [ "$status" = 1 ] || fail "the launcher ended with status $status after the paused download, expected 1"
  game_ended
  check_game_install 1.0.1 "$V2"
  grep -qF "download rate capped at 1048576 bytes a second" "$inst/log/test.log" || fail "the maker's cap was not taken"
  # 17 MiB at 1 MiB/s take 16 s and more (uncapped on loopback, about two), plus the 4 s paused.
  local began ended
  began=$(log_time "Start Download Window!") ended=$(log_time "下载结束")
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[2]) - float(sys.argv[1]) >= 18 else 1)' "$began" "$ended" ||
    fail "the capped download took $(python3 -c 'import sys; print(round(float(sys.argv[2]) - float(sys.argv[1]), 1))' "$began" "$ended") s, less than 17 MiB at 1 MiB/s and the pause"
  cp "$work/config-before-cap" "$config"
  log "pause and cap: no request while paused, the download resumed and took $(python3 -c 'import sys; print(round(float(sys.argv[2]) - float(sys.argv[1]), 1))' "$began" "$ended") s under the cap"
}

offline_start() {
  log "offline start: the stand-in is down; the installed 1.0.1 is offered and started"
  if [ -n "${devserver:-}" ]; then
    kill "$devserver" 2>/dev/null || true
    wait "$devserver" 2>/dev/null || true
  fi
  local asked
  asked=$(record_count)
  start_launcher e-offline
  local -a page
  # The domestic editor asks in Chinese, under its caption for network errors.
  setup_window "网络异常"
  shot "product/e4-offline-box"
  press Return
  game_started
  local status
  wait_end 60
  [ "$status" = 1 ] || fail "the launcher ended with status $status after the offline start, expected 1"
  game_ended
  grep -qF "Start CheckWindow" <(tail -n +"$log_from" "$inst/log/test.log") || fail "no check window at the offline start"
  [ "$(record_count)" = "$asked" ] || fail "the stand-in was asked although it was down"
  check_game_install 1.0.1 "$(v2)"
  log "offline start: the box was answered and the installed game started, nothing downloaded"
}

# ---------- d. display scaling: 100, 150 and 200 % ----------

set_dpi() {
  dpi_changed=1
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  # Wine reads it when its processes start.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
}

# text_probe KEY SHOT [BASE]: measures the first letter of the text KEY (textsSet) in the window
# $pwin on product/SHOT.png (scripts/text_probe.py): its ink height and the sharpness of its
# edges, "height=H sharp=S edges=N" in $measured. With BASE (the 100 % figures) it fails unless
# the height is SCALE % of the base and the edges are as sharp.
text_probe() {
  local key=${1,,} shot=$2 ox oy out status=0
  read -r ox oy < <(origin "$pwin"; echo)
  [ -n "$oy" ] || fail "the window whose text is to be measured is gone"
  # From a little left of and above the text's place; two letter heights down and across.
  local x=$((ox + (T_LEFT[$key] - 4) * SCALE / 100)) y=$((oy + (TITLE + T_TOP[$key] - 7) * SCALE / 100))
  local w=$((2 * T_SIZE[$key] * SCALE / 100)) h=$(((2 * T_SIZE[$key] + 4) * SCALE / 100))
  local base=()
  if [ $# -gt 2 ]; then
    base=("$(python3 -c 'import sys; print(int(sys.argv[1]) / 100)' "$SCALE")"
          "$(sed -n 's/.*height=\([0-9]*\).*/\1/p' <<<"$3")" "$(sed -n 's/.*sharp=\([0-9.]*\).*/\1/p' <<<"$3")")
  fi
  out=$(python3 "$ROOT/scripts/text_probe.py" "$OUT/product/$shot.png" "$x" "$y" "$w" "$h" "${base[@]}" 2>&1) || status=$?
  [ "$status" = 0 ] || fail "the text $1 at $SCALE % ($P_OUT/$shot.png, the box ${w}x$h+$x+$y) is not drawn for that scale: $out (100 %: ${3:-none})"
  measured=$out
}

# At each display scaling the main window has its size in screen pixels and its pictures in place,
# its text is drawn at the scaled size from glyphs rasterised for it (not a 100 % bitmap stretched:
# the install path's first letter against the 100 % one), and a tap in the middle of the start
# button lands on it and starts the game.
scaled_start() {
  serve --publish "$(v2)" --version 1.0.1
  local dpi w h status measured base=""
  for dpi in 96 144 192; do
    SCALE=$((dpi * 100 / 96))
    log "$SCALE %: LogPixels $dpi, the main window, its text and a tap in the middle of its start button"
    set_dpi "$dpi"
    # Without the remembered folder the start shows the main window again.
    rm -f "$CACHE_FILE"
    start_launcher "d-scaled-$SCALE"
    read -r w h < <(size_of mw_window)
    launcher_window "$w" "$h" "scaled-main-window-$SCALE"
    probes "d3-main-$SCALE" "main window at $SCALE %" "start button|$(at mw_startButton 10 24)|$ORANGE" \
      "start button's far end|$(at mw_startButton 190 24)|$ORANGE" "icon|$(at mw_icon 20 6)|$ORANGE"
    if [ -z "$base" ]; then
      text_probe mw_pathText "d3-main-$SCALE"
      base=$measured
    else
      text_probe mw_pathText "d3-main-$SCALE" "$base"
    fi
    log "$SCALE %: the install path's first letter: $measured"
    tap $(middle mw_startButton)
    game_started
    wait_end 60
    [ "$status" = 1 ] || fail "the launcher at $SCALE % ended with status $status, expected 1"
    game_ended
    [ "$(cat "$CACHE_FILE")" = "$GAMES_WIN" ] || fail "the tap at $SCALE % did not choose the default folder"
    log "$SCALE %: the window was ${w}x$h and the tap in the start button's middle started the game"
  done
  SCALE=100
  set_dpi 96
}

# ---------- d. self-update through the installer ----------

self_update() {
  log "self-update: a newer launcher (1.0.1) published; its installer replaces this one"
  payload_as "$work/dist-1.0.1" 1.0.1
  local new_setup biz
  new_setup=$(build_setup "$work/dist-1.0.1" "$work/setup-1.0.1") || fail "makensis: $(cat "$P_OUT/makensis.err")"
  biz="$(sed -n 's/^LAUNCHER_BIZNAME_EDITOR:STRING=//p' "$BUILD/CMakeCache.txt")_$(json_get "$inst/resources/launcherConfig.json" UI)"
  local V2
  V2=$(v2)
  # Served slowly enough for the player to read what the launcher is doing meanwhile.
  serve --publish "$V2" --version 1.0.1 --publish-launcher "$new_setup" --launcher-version 1.0.1 --biz "$biz" \
    --fault "/cdn/launcher/$biz/1.0.1/$(basename "$new_setup"):trickle=200000"
  cp "$CACHE_FILE" "$work/cache-before"
  start_launcher d-self-update
  wait_log "Start SelfUpdateWindow"
  local w h
  read -r w h < <(size_of cw_window)
  launcher_window "$w" "$h" d-self-updating
  probes d-self-updating "check window while the installer downloads" "icon|$(at cw_icon 20 6)|$ORANGE"
  line_ink d-self-updating-line "check window while the installer downloads" cw_progressText
  local status
  wait_end 90
  [ "$status" = 0 ] || fail "the launcher that started the newer installer ended with $status, expected 0; log:
$(launcher_log)"
  local fetched
  fetched="$parent/$(basename "$new_setup")"
  cmp -s "$fetched" "$new_setup" || fail "the fetched installer $fetched differs from the published one"
  log "self-update: the launcher fetched $(basename "$new_setup") beside its folder, started it and ended with 0"

  local -a page
  setup_window "$PRODUCT Setup"
  # An update: welcome, progress, finish; the folder page is left out.
  mapfile_probes side_picture_probes
  probes d4-update-welcome "newer installer's welcome page" "${page[@]}"
  press Return
  wait_entry_version 1.0.1
  probes d5-update-finish "newer installer's finish page" "${page[@]}"
  page_says "$PRODUCT Setup" "update's finish page" "$PRODUCT has been updated to 1.0.1"
  ! window_texts "$PRODUCT Setup" | grep -q "has been installed" || fail "the update's finish page speaks of an install"
  # The finish page starts the new launcher (its box is ticked).
  press Return
  check_window d6-check "new launcher's check window"
  # The installer it came with is no longer needed once the new launcher runs (it was recorded for
  # the uninstaller too).
  local recorded
  recorded=$(reg_value "$UNINST_KEY" DownloadedSetup)
  [ "$(unix_path "$recorded")" = "$fetched" ] || fail "the entry records the downloaded installer as '$recorded', expected $fetched"
  for _ in $(seq 300); do [ -e "$fetched" ] || break; sleep 0.2; done
  [ ! -e "$fetched" ] || fail "the installer $fetched stayed after the launcher it installed started; log:
$(launcher_log)"
  game_started
  for _ in $(seq 300); do xdotool search --onlyvisible --classname 'launcher.exe' >/dev/null 2>&1 || break; sleep 0.2; done
  game_ended
  check_installed "$work/dist-1.0.1" 1.0.1
  cmp -s "$CACHE_FILE" "$work/cache-before" || fail "the update changed the cache file $CACHE_FILE"
  [ -f "$inst/services.override.json" ] || fail "the update removed a file it had not installed"
  grep -q 'Start CheckWindow' "$inst/log/test.log" || fail "the log of the earlier runs was not kept"
  check_game_install 1.0.1 "$V2"
  log "self-update: 1.0.1 installed in place, started, and it started the game; cache file and game kept"
}

# ---------- c. the uninstaller ----------

uninstall() {
  log "uninstall: the entry's uninstaller, driven"
  local uninstaller downloaded
  uninstaller=$(reg_value "$UNINST_KEY" UninstallString | tr -d '"')
  # A downloaded installer the launcher never got to remove (it did not start again) goes too.
  downloaded=$(reg_value "$UNINST_KEY" DownloadedSetup)
  [ -z "$downloaded" ] || cp "$SETUP" "$(unix_path "$downloaded")"
  (exec env LC_ALL="$FLOW_LOCALE" wine "$uninstaller") >"$P_OUT/uninstall.out" 2>&1 &
  pids+=($!)
  local -a page
  setup_window "$PRODUCT Uninstall"
  mapfile_probes header_probes
  probes c1-confirm "uninstaller's confirm page" "${page[@]}"
  press Return
  # It runs, then offers Close.
  local end=$((SECONDS + DRAW_WAIT))
  while [ -e "$inst/uninstall.exe" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.3; done
  probes c2-done "uninstaller's completed page" "${page[@]}"
  press Return
  for _ in $(seq 150); do xdotool search --onlyvisible --name "^$PRODUCT Uninstall ?\$" >/dev/null 2>&1 || break; sleep 0.2; done

  local left
  left=$(cd "$inst" 2>/dev/null && find . -mindepth 1 -printf '%P\n' | sort | paste -sd' ' || true)
  [ "$left" = services.override.json ] ||
    fail "the install folder $inst should hold only the file the tests put there, it holds: ${left:-nothing}"
  [ ! -e "$LNK" ] || fail "the uninstaller left the shortcut $LNK"
  [ ! -e "$REPAIR_LNK" ] || fail "the uninstaller left the repair shortcut $REPAIR_LNK"
  [ -z "$(reg_values "$UNINST_KEY")" ] || fail "the uninstaller left the entry $UNINST_KEY"
  [ -f "$CACHE_FILE" ] || fail "the uninstaller removed the launcher's cache file"
  [ -z "$downloaded" ] || [ ! -e "$(unix_path "$downloaded")" ] || fail "the uninstaller left the downloaded installer $downloaded"
  check_game_install 1.0.1 "$(v2)"
  log "uninstall: launcher, shortcut and entry gone; the game install and the cache file stay"
}

# ---------- the whole ----------

product_flows() {
  mkdir -p "$P_OUT"
  PRODUCT=$(nsh_value PRODUCT) PUBLISHER=$(nsh_value PUBLISHER)
  [ -n "$PRODUCT" ] || fail "$PRODUCT_NSH is missing (configure the Windows build)"
  SETUP=$(ls "$DIST"/"$PRODUCT"Setup-*.exe 2>/dev/null | head -1 || true)
  [ -n "$SETUP" ] || fail "no installer in $DIST (scripts/windows.sh makes it)"
  VERSION=$(json_get "$DIST/resources/launcherConfig.json" launcher | python3 -c 'import json,sys; print(json.load(sys.stdin)["launcher_version"])')
  UNINST_KEY="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$PUBLISHER $PRODUCT"
  RECORDS=$P_OUT/devserver-records.jsonl
  GAME_RECORD=$P_OUT/game-started.json
  : >"$RECORDS"
  SCALE=100

  local local_app_data app_data
  local_app_data=$(wine_env LOCALAPPDATA) app_data=$(wine_env APPDATA)
  DEFAULT_DIR_WIN="$local_app_data\\Programs\\$PUBLISHER\\$PRODUCT"
  LNK="$(unix_path "$app_data")/Microsoft/Windows/Start Menu/Programs/$PRODUCT.lnk"
  REPAIR_LNK="$(unix_path "$app_data")/Microsoft/Windows/Start Menu/Programs/Repair $PRODUCT.lnk"
  # Where the launcher installs by default: beside the publisher folder, under the look's name
  # (the launcher's folder's grandparent, on the system disk).
  local look_folder=R58
  GAMES_WIN="$local_app_data\\Programs\\$look_folder"
  GAMES=$(unix_path "$GAMES_WIN")
  GAME_ROOT=$GAMES/Editor_Win64
  CACHE_FILE=$(unix_path "$local_app_data\\Programs\\$PUBLISHER")/Editor_Win64.config

  if [ "${PRODUCT_FLOWS[0]}" = installer_pages ]; then
    # What an earlier run may have left in the prefix.
    wine reg delete "$UNINST_KEY" /f >/dev/null 2>&1 || true
    rm -rf "$(unix_path "$local_app_data\\Programs\\$PUBLISHER")" "$GAMES" "$LNK" "$REPAIR_LNK"
  else
    # A flow run alone goes on from what the flows before it left.
    installed_state
  fi

  # The layout the installed configuration gives (keys in lower case), and its title bar's height.
  declare -gA L_LEFT L_TOP L_W L_H T_LEFT T_TOP T_SIZE
  eval "$(python3 - "$DIST/resources/launcherConfig.json" <<'PY'
import json, sys
c = json.load(open(sys.argv[1], encoding="utf-8"))
for key, p in c["imgsPosition"].items():
    p = {k.lower(): v for k, v in p.items()}
    print(f"L_LEFT[{key.lower()}]={p['left']} L_TOP[{key.lower()}]={p['top']} L_W[{key.lower()}]={p['width']} L_H[{key.lower()}]={p['high']}")
for key, t in c.get("textsSet", {}).items():
    t = {k.lower(): v for k, v in t.items()}
    print(f"T_LEFT[{key.lower()}]={t['left']} T_TOP[{key.lower()}]={t['top']} T_SIZE[{key.lower()}]={t['fontsize']}")
print(f"TITLE={38 if c.get('UI') == 'R58' else 36}")
PY
)"
  # The window's own size includes the title bar: the layout's window entries say so.
  local flow
  for flow in "${PRODUCT_FLOWS[@]}"; do
    local start=$SECONDS
    "$flow"
    log "product: $flow $((SECONDS - start))s"
  done
}

PRODUCT_FLOWS=(installer_pages installer_silent first_install update_accepted blocks_update paused_capped offline_start scaled_start self_update
               uninstall)
