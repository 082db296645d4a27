#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need; with the argument
# "windows" also the cross toolchain, the Windows libraries Debian ships prebuilt, and Wine
# (scripts/windows.sh calls it so); with "bench" also the programs bench/*.sh compare
# against and run on.
# Idempotent: asks apt only for what is missing, and refreshes the package lists only then.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # the compiler cache of scripts/compiler_cache.sh
  ccache
  # npm (in the machine's nodejs) fetches the Poppins fonts at build time
  nodejs
  # fuzzing (libFuzzer ships with clang's runtime)
  clang libclang-rt-14-dev
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev nlohmann-json3-dev
  libgcrypt20-dev libcurl4-openssl-dev libcpp-httplib-dev
  # the devserver's TLS mode (its certificates are made with OpenSSL); the throwaway code-signing
  # certificate of the test command
  libssl-dev openssl
  libglfw3-dev libglew-dev libfreetype-dev libfontconfig-dev libstb-dev
  # benchmarks (bench/; strace kills the launcher at chosen system calls in bench/soak.sh)
  zlib1g-dev strace
  # programs the launcher and its tests drive
  7zip xvfb xauth xdotool zenity imagemagick x11-utils
  # libFuzzer builds of tests/fuzz
  clang
  # a web server nobody here wrote, for the downloader's Range tests
  nginx
  # fonts embedded in the launcher
  fonts-noto-core fonts-dejavu-core
  # a Chinese-capable system font for the toolkit's fallback tests
  fonts-wqy-microhei
)
WINDOWS_PACKAGES=(
  # cross toolchain (posix thread model: std::thread and std::mutex) and prebuilt Windows libraries
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev
  # the tests run under Wine; dependency sources come from apt-get source
  wine wine64 libwine dpkg-dev
  # the unpack suites run 7z.exe under Wine in English and Chinese locales (see ensure_locale)
  locales
  # the player's installer (makensis) and Authenticode signing
  nsis osslsigncode
)
BENCH_PACKAGES=(
  # bench/download.sh: the reference downloaders, the server, the network namespace, the round runner
  aria2 curl nginx iproute2 python3
  # bench/page_state.sh
  time
)
if [ "${1:-}" = windows ]; then PACKAGES+=("${WINDOWS_PACKAGES[@]}"); fi
if [ "${1:-}" = bench ]; then PACKAGES+=("${BENCH_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

# Wine takes the Windows code pages from the Unix locale, and needs that locale to exist
# to name files: the unpack suites run with LC_ALL=en_US.UTF-8 (code page 437, no Chinese)
# and again with LC_ALL=zh_CN.UTF-8 (code page 936, as on a Chinese Windows).
# ensure_locale NAME: generates NAME.UTF-8 (e.g. en_US) unless it exists.
ensure_locale() {
  if locale -a 2>/dev/null | grep -qix "$1.utf8"; then return 0; fi
  echo "setup: generating the $1.UTF-8 locale"
  $SUDO localedef -i "$1" -c -f UTF-8 "$1.UTF-8"
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
else
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ "${1:-}" = windows ]; then
  ensure_locale en_US
  ensure_locale zh_CN
fi
