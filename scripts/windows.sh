#!/usr/bin/env bash
# The Windows product: cross-builds the launcher and its suites with mingw-w64, runs every
# unit and integration test under Wine (headless), puts Launcher.exe and its resources folder
# in dist/windows/ with the player's installer (packaging/windows, makensis), and checks a toolkit
# window, Launcher.exe's check window and the installed product's flows, from the installer's
# pages to the uninstaller, by screenshots under Wine + Xvfb (scripts/wine_screens.sh). Exits
# non-zero when the build or any test fails.
#
# The service suites and the screenshot checks talk to tools/devserver, a Linux program: it is
# built in the Linux tree ($LAUNCHER_LINUX_BUILD, default build/) and Wine runs it from there.
#
# The static Windows dependencies (GLFW, GLEW, FreeType, curl with Schannel, GoogleTest and
# the cpp-httplib header) are built from Debian source packages into a cache outside the
# clone, $LAUNCHER_WIN_DEPS (default ~/.cache/launcher-win-deps), and reused while the
# source versions, the compiler and this recipe stay the same. The archiver the launcher
# drives, 7z.exe, is built the same way from Debian's 7-Zip source, in its own folder of
# that cache with its own key, so that a change to one build leaves the other alone.
set -euo pipefail
# Every Wine process runs with address randomization off, as under ctest (cmake/wine_run.sh says
# why); the setting is inherited by all that this script starts.
if (( (16#$(cat /proc/$$/personality) & 16#40000) == 0 )); then
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
cd "$(dirname "$0")/.."
ROOT=$PWD

TRIPLE=x86_64-w64-mingw32
JOBS=2
# Bump when the dependency build below changes: the cache is then rebuilt.
RECIPE=2
SOURCE_PACKAGES=(glfw3 freetype curl glew googletest cpp-httplib)
# The same for 7z.exe alone.
SEVENZIP_RECIPE=1
SEVENZIP_PACKAGE=7zip

export LAUNCHER_WIN_DEPS=${LAUNCHER_WIN_DEPS:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache/launcher-win-deps}
DEPS=$LAUNCHER_WIN_DEPS
PREFIX=$DEPS/prefix
SEVENZIP_DIR=$DEPS/7zip
SEVENZIP_EXE=$SEVENZIP_DIR/7z.exe
BUILD=$ROOT/build-windows
export LAUNCHER_LINUX_BUILD=${LAUNCHER_LINUX_BUILD:-$ROOT/build}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

log() { echo "windows: $*"; }

# step NAME CMD...: runs CMD with its output in build-windows/logs/NAME.log and prints the time.
step() {
  local name=$1; shift
  local start rc=0
  start=$(date +%s)
  mkdir -p "$BUILD/logs"
  "$@" >"$BUILD/logs/$name.log" 2>&1 || rc=$?
  log "$(printf '%-22s %4ss' "$name" "$(( $(date +%s) - start ))")$([ "$rc" = 0 ] || echo " FAILED ($rc)")"
  if [ "$rc" -ne 0 ]; then
    echo "--- last lines of build-windows/logs/$name.log"
    tail -40 "$BUILD/logs/$name.log"
    return "$rc"
  fi
}

# ---------- packages and source entries ----------

# apt-get source needs deb-src entries: made from the machine's own deb entries, so that no
# archive host is written anywhere in the project.
ensure_deb_src() {
  if grep -rqsE '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qsE '^deb-src ' /etc/apt/sources.list; then
    return 0
  fi
  local made=/etc/apt/sources.list.d/launcher-deb-src.sources found=0
  local tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
    found=1
  done
  if [ "$found" = 0 ] && [ -e /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"${made%.sources}.list.tmp"
    $SUDO mv "${made%.sources}.list.tmp" "${made%.sources}.list"
  else
    $SUDO install -m 0644 "$tmp" "$made"
  fi
  rm -f "$tmp"
  $SUDO apt-get update -qq
}

# The .dsc names apt-get source would fetch for PACKAGE..., one per line (versions included);
# the package lists are refreshed once when one of them is missing.
source_versions() {
  local dscs
  dscs=$(apt-get source --print-uris "$@" 2>/dev/null | awk '$2 ~ /\.dsc$/ {print $2}' | sort -u) || true
  if [ "$(echo "$dscs" | grep -c '\.dsc$')" -ne "$#" ]; then
    $SUDO apt-get update -q >/dev/null
    dscs=$(apt-get source --print-uris "$@" 2>/dev/null | awk '$2 ~ /\.dsc$/ {print $2}' | sort -u)
  fi
  echo "$dscs"
}

compiler_version() { dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix; }

cache_key() {
  echo "recipe $RECIPE"
  echo "compiler $(compiler_version)"
  source_versions "${SOURCE_PACKAGES[@]}"
}

sevenzip_key() {
  echo "recipe $SEVENZIP_RECIPE"
  echo "compiler $(compiler_version)"
  source_versions "$SEVENZIP_PACKAGE"
}

# ---------- Wine ----------

setup_wine() {
  export WINEPREFIX=$BUILD/wineprefix
  # Quiet, but a missing DLL stays visible; no Gecko or Mono install prompts; no menu entries in
  # the Linux desktop for the Windows shortcuts the installer makes; no display.
  export WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$BUILD"
    step wine-prefix bash -c 'wineboot -i && wine winecfg -v win10 && wineserver -w'
  fi
}

# Wine's helper processes (services.exe, ...) inherit the pipes of whoever starts them first;
# started here with stdio on /dev/null they cannot hold ctest's output open.
# The desktop process (explorer.exe /desktop) is started by the first program that needs a desktop,
# with that program's standard error, and lives while any Wine process does: started by the disk
# query's test, it held that test's output pipe and ctest counted the test running for minutes
# after it had ended. A quiet cmd.exe reading a FIFO keeps the session alive from here to
# stop_wineserver, and rundll32 (which makes a window) starts the desktop with stdio on /dev/null.
WINE_HOLDER_DIR=""
WINE_HOLDER_PID=""
start_wineserver() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  WINE_HOLDER_DIR=$(mktemp -d)
  mkfifo "$WINE_HOLDER_DIR/hold"
  wine cmd.exe <"$WINE_HOLDER_DIR/hold" >/dev/null 2>&1 &
  WINE_HOLDER_PID=$!
  exec 8>"$WINE_HOLDER_DIR/hold"
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
}
stop_wineserver() {
  [ -z "$WINE_HOLDER_PID" ] || exec 8>&-
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "$WINE_HOLDER_PID" ]; then
    wait "$WINE_HOLDER_PID" 2>/dev/null || true
    rm -rf "$WINE_HOLDER_DIR"
    WINE_HOLDER_PID="" WINE_HOLDER_DIR=""
  fi
}

# ---------- dependencies from Debian source packages ----------

build_deps() {
  local work=$DEPS/work
  rm -rf "$work" "$PREFIX" "$DEPS/stamp"
  mkdir -p "$work/src" "$PREFIX"
  (cd "$work/src" && step dep-sources apt-get source --download-only "${SOURCE_PACKAGES[@]}")
  (cd "$work/src" && step dep-unpack bash -c 'for d in *.dsc; do dpkg-source -x "$d" || exit 1; done')
  local glfw freetype curl glew gtest httplib
  glfw=$(ls -d "$work"/src/glfw3-*/) freetype=$(ls -d "$work"/src/freetype-*/)
  curl=$(ls -d "$work"/src/curl-*/) glew=$(ls -d "$work"/src/glew-*/)
  gtest=$(ls -d "$work"/src/googletest-*/) httplib=$(ls -d "$work"/src/cpp-httplib-*/)

  local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
                -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF)

  step dep-glfw bash -c "cmake -S '$glfw' -B '$work/build/glfw' ${common[*]@Q} \
      -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF &&
    cmake --build '$work/build/glfw' -j$JOBS --target install"

  # Without zlib support at all: FreeType would otherwise compile its own copy of zlib into the library,
  # whose symbols clash with the zlib the launcher links (it unpacks block maps).
  step dep-freetype bash -c "sed -i 's|^#define FT_CONFIG_OPTION_USE_ZLIB\$|/* #undef FT_CONFIG_OPTION_USE_ZLIB */|' \
      '$freetype/include/freetype/config/ftoption.h' &&
    ! grep -q '^#define FT_CONFIG_OPTION_USE_ZLIB' '$freetype/include/freetype/config/ftoption.h' &&
    cmake -S '$freetype' -B '$work/build/freetype' ${common[*]@Q} \
      -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
      -DFT_DISABLE_BROTLI=ON &&
    cmake --build '$work/build/freetype' -j$JOBS --target install"

  step dep-curl bash -c "cmake -S '$curl' -B '$work/build/curl' ${common[*]@Q} \
      -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
      -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON -DENABLE_UNICODE=ON \
      -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
      -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
      -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON &&
    cmake --build '$work/build/curl' -j$JOBS --target install"

  # GLEW's own build wants GLU and X; its library is one C file.
  step dep-glew bash -c "mkdir -p '$work/build/glew' '$PREFIX/include/GL' '$PREFIX/lib' &&
    $TRIPLE-gcc-posix -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I'$glew/include' -c '$glew/src/glew.c' \
      -o '$work/build/glew/glew.o' &&
    $TRIPLE-ar rcs '$PREFIX/lib/libglew32s.a' '$work/build/glew/glew.o' &&
    cp '$glew'/include/GL/glew.h '$glew'/include/GL/wglew.h '$PREFIX/include/GL/'"

  step dep-googletest bash -c "cmake -S '$gtest' -B '$work/build/gtest' ${common[*]@Q} -DBUILD_GMOCK=ON &&
    cmake --build '$work/build/gtest' -j$JOBS --target install"

  # The source package's httplib.h is the whole library (Debian's -dev header is the split one).
  step dep-httplib cp "$httplib/httplib.h" "$PREFIX/include/httplib.h"

  rm -rf "$work"
}

# ensure_cached WHAT DIR KEY PRODUCT BUILDER: runs BUILDER unless DIR's stamp holds KEY and PRODUCT
# exists, then stamps DIR with KEY.
ensure_cached() {
  local what=$1 dir=$2 key=$3 product=$4 builder=$5
  if [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$key" ] && [ -e "$product" ]; then
    log "$what reused from $dir"
    return 0
  fi
  log "building $what into $dir"
  "$builder"
  echo "$key" >"$dir/stamp"
}

ensure_deps() {
  mkdir -p "$DEPS"
  local key
  key=$(cache_key)  # an assignment, so that a failing key stops the script
  ensure_cached dependencies "$DEPS" "$key" "$PREFIX" build_deps
}

# 7z.exe: the standalone console 7-Zip (the bundle Debian installs as 7zz), which needs no
# 7z.dll. The upstream gcc makefiles have a MinGW mode (IS_MINGW; MSYSTEM picks its POSIX
# shell commands); without the x86-64 variables they build the plain C/C++ code, no
# assembler. RAR is not in Debian's source (as in Debian's own build). -static comes with
# the MinGW mode; -s strips it.
build_7zip() {
  local work=$SEVENZIP_DIR/work
  rm -rf "$SEVENZIP_DIR"
  mkdir -p "$work/src"
  (cd "$work/src" && step 7zip-source apt-get source "$SEVENZIP_PACKAGE")
  local src
  src=$(ls -d "$work"/src/7zip-*/)
  step 7zip-build make -j"$JOBS" -C "$src/CPP/7zip/Bundles/Alone2" -f ../../cmpl_gcc.mak \
    IS_MINGW=1 MSYSTEM=1 DISABLE_RAR=1 O="$work/out" \
    CC=$TRIPLE-gcc-posix CXX=$TRIPLE-g++-posix RC=$TRIPLE-windres DEB_7Z_LDFLAGS=-s
  cp "$work/out/7zz.exe" "$SEVENZIP_EXE"
  rm -rf "$work"
}

ensure_7zip() {
  local key
  key=$(sevenzip_key)
  ensure_cached 7z.exe "$SEVENZIP_DIR" "$key" "$SEVENZIP_EXE" build_7zip
}

# ---------- the product ----------

# The Linux programs the Windows checks start: the devserver (and nothing else of the Linux tree).
build_linux_devserver() {
  if [ ! -f "$LAUNCHER_LINUX_BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$LAUNCHER_LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON
  fi
  cmake --build "$LAUNCHER_LINUX_BUILD" -j"$JOBS" --target devserver
}

# Every DLL a shipped program imports must be one that Windows itself provides: no compiler
# runtime (libgcc, libstdc++, libwinpthread) and no third-party library.
check_imports() {
  local exe=$1 dll bad=0
  local system32=$WINEPREFIX/drive_c/windows/system32
  for dll in $($TRIPLE-objdump -p "$exe" | awk '/DLL Name:/ {print $3}'); do
    # Wine's system32 holds its DLLs under lower-case names.
    if [[ ${dll,,} == lib* ]] || [ ! -e "$system32/${dll,,}" ]; then
      echo "$exe imports $dll, which is not a Windows system DLL"
      bad=1
    fi
  done
  return "$bad"
}

make_dist() {
  rm -rf dist/windows
  mkdir -p dist/windows
  cp "$BUILD/bin/Launcher.exe" dist/windows/
  cp -r resources dist/windows/resources
  mkdir -p dist/windows/resources/bin
  cp "$BUILD/bin/resources/bin/7z.exe" dist/windows/resources/bin/7z.exe
  local exe
  for exe in dist/windows/Launcher.exe dist/windows/resources/bin/7z.exe; do
    check_imports "$exe"
    log "${exe#dist/windows/} imports: $($TRIPLE-objdump -p "$exe" | awk '/DLL Name:/ {printf "%s ", $3}')"
  done
  check_exe_resources dist/windows/Launcher.exe
  check_no_crash_trigger dist/windows/Launcher.exe
}

# The way to crash on request is compiled only into the suites' twin of the launcher; the twin
# holding the variable's name shows that the search would find it.
check_no_crash_trigger() {
  local exe=$1 twin=$BUILD/bin/launcher_with_crash_trigger.exe
  if ! grep -qa LAUNCHER_TEST_CRASH "$twin"; then
    echo "$twin lacks LAUNCHER_TEST_CRASH: the check for it in $exe finds nothing"
    return 1
  fi
  if grep -qa LAUNCHER_TEST_CRASH "$exe"; then
    echo "$exe holds the test-only crash trigger (LAUNCHER_TEST_CRASH)"
    return 1
  fi
}

# Launcher.exe carries its icon and the version information Explorer shows (packaging/windows):
# the product's names and the launcher's own version from its configuration.
check_exe_resources() {
  local exe=$1 listing info version product
  product=$(sed -n 's/^!define PRODUCT "\(.*\)"$/\1/p' "$BUILD/packaging/product.nsh")
  version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["launcher"]["launcher_version"])' \
    resources/launcherConfig.json)
  listing=$(7zz l "$exe")
  info=$(7zz e -so "$exe" .rsrc/version.txt | iconv -f UTF-16LE -t UTF-8 | tr -d '\r')
  local want bad=0
  for want in "ProductName|$product" "ProductVersion|$version" "FileVersion|$version" "OriginalFilename|Launcher.exe"; do
    grep -qxE " *VALUE \"${want%%|*}\", +\"${want#*|}\"" <<<"$info" ||
      { echo "$exe: its version information lacks ${want%%|*} \"${want#*|}\":"; echo "$info"; bad=1; }
  done
  grep -q 'GROUP_ICON/GLFW_ICON' <<<"$listing" || { echo "$exe: no GLFW_ICON icon group:"; echo "$listing"; bad=1; }
  [ "$bad" = 0 ] && log "Launcher.exe: icon and version information $version ($product)"
  return "$bad"
}

# Authenticode, with the maker's certificate when one is configured (LAUNCHER_SIGN_PFX and
# LAUNCHER_SIGN_PASSWORD, optionally LAUNCHER_SIGN_TIMESTAMP_URL; packaging/windows/sign.sh):
# Launcher.exe here, the uninstaller and the installer in build_installer.sh. Without one the
# build is unsigned, as a developer's build is.
sign_launcher() {
  if [ -z "${LAUNCHER_SIGN_PFX:-}" ]; then
    log "unsigned build: LAUNCHER_SIGN_PFX is not set"
    return 0
  fi
  local product
  product=$(sed -n 's/^!define PRODUCT "\(.*\)"$/\1/p' "$BUILD/packaging/product.nsh")
  log "signing Launcher.exe, the uninstaller and the installer with $LAUNCHER_SIGN_PFX${LAUNCHER_SIGN_TIMESTAMP_URL:+, time-stamped by $LAUNCHER_SIGN_TIMESTAMP_URL}"
  step sign bash packaging/windows/sign.sh dist/windows/Launcher.exe "$product"
}

# The player's installer beside the bare program: dist/windows/<product>Setup-<version>.exe.
make_installer() {
  rm -f dist/windows/*Setup-*.exe
  local setup
  setup=$(bash packaging/windows/build_installer.sh dist/windows "$BUILD/packaging/product.nsh" dist/windows)
  log "installer: ${setup#"$ROOT"/} ($(( $(stat -c %s "$setup") / 1024 )) KiB)"
  # The installer holds what it should: the program, the configuration, the archiver.
  local listing f
  listing=$(7zz l "$setup")
  for f in Launcher.exe resources/launcherConfig.json resources/icon.png resources/bin/7z.exe uninstall.exe; do
    grep -qE " $f\$" <<<"$listing" || { echo "$setup does not hold $f:"; echo "$listing"; return 1; }
  done
}

# Launcher.exe from dist/ starts under Wine, finds its resources beside itself and gets through
# the launcher configuration, as the Linux binary does (log/ must exist for the log file).
smoke_launcher() {
  local dir=$BUILD/smoke
  rm -rf "$dir"
  mkdir -p "$dir/log"
  cp -r dist/windows/. "$dir/"
  (cd "$dir" && LAUNCHER_TEST_ENDING_BOX_MS=2000 timeout 120 wine Launcher.exe) || true
  if ! grep -q 'LauncherInitialize Res: ' "$dir/log/test.log"; then
    echo "Launcher.exe did not log the launcher configuration; its log:"
    cat "$dir/log/test.log"
    return 1
  fi
  cat "$dir/log/test.log"
}

main() {
  local total_start status=0
  total_start=$(date +%s)
  rm -f "$BUILD/logs/ctest.log"

  step packages bash scripts/setup.sh windows
  ensure_deb_src
  setup_wine
  trap stop_wineserver EXIT

  # One writer at a time per cache (several clones may share it).
  mkdir -p "$DEPS"
  exec 9>"$DEPS/.lock"
  flock 9
  ensure_deps
  ensure_7zip
  flock -u 9

  source scripts/compiler_cache.sh
  step linux-devserver build_linux_devserver
  step configure cmake --preset windows-release -DLAUNCHER_LINUX_DEVSERVER="$LAUNCHER_LINUX_BUILD/bin/devserver" \
    -DLAUNCHER_7Z_EXE="$SEVENZIP_EXE"
  step build cmake --build --preset windows-release
  make_dist
  sign_launcher
  step installer make_installer
  grep '^windows: installer: ' "$BUILD/logs/installer.log"

  start_wineserver
  local ctest_log=$BUILD/logs/ctest.log
  log "running the unit and integration suites under Wine"
  set +e
  # A failed test runs once more, and the summary names every test that passed only then: each
  # such name is a fault to find.
  ctest --test-dir "$BUILD" -j"$JOBS" --timeout 300 --repeat until-pass:2 --output-on-failure -L 'unit|integration' \
    2>&1 | tee "$ctest_log"
  status=${PIPESTATUS[0]}
  set -e
  if ! step launcher-smoke smoke_launcher; then status=1; fi
  stop_wineserver

  # The same Wine prefix on a private X server (the script starts and ends its own wineserver).
  if step screens bash scripts/wine_screens.sh; then
    grep '^screens: ' "$BUILD/logs/screens.log"
  else
    status=1
  fi

  log "total $(( $(date +%s) - total_start ))s"
  return "$status"
}

main "$@"
