#!/usr/bin/env bash
# Times our segmented downloader against aria2c (the reference) and curl, served by nginx on the
# loopback of a private network namespace, in interleaved rounds (bench/rounds.py): per-round
# ratios to aria2c of wall time, CPU time (user + system) and peak RSS, median and range.
# Then the same through bench/delay_proxy.py (10 ms each way, bounded buffer), or through netem
# on the namespace's loopback when the kernel has it.
#
#   bench/download.sh [SIZE_MIB=1024] [ROUNDS=7] [output folder]
#
# What each program is told: ours (fetch_file) gets the URL, the output path and the file's size,
# as the launcher gets the size from the version manifest; it fetches 1 MiB ranges on five
# connections. aria2c gets the URL and -x5 -s5 -k1M (five connections, segments of at least
# 1 MiB) and learns the size from the first response. curl gets the URL (one connection).
#
# Needs root (network namespace), and scripts/setup.sh bench (nginx, aria2c, curl, python3,
# iproute2). Builds fetch_file in build-bench (its own folder, configured once with the
# linux-release preset's options). Keeps the raw figures in the output folder (default
# /tmp/launcher-bench-download-<date>) and prints its path. Run it by hand; nothing here is a test.
set -euo pipefail

SIZE_MIB=${1:-1024}
ROUNDS=${2:-7}
HERE=$(cd "$(dirname "$0")/.." && pwd)
OUT=${3:-/tmp/launcher-bench-download-$(date -u +%Y%m%d-%H%M%S)}
BUILD=$HERE/build-bench
for tool in nginx aria2c curl python3 ip; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh bench)"; exit 1; }
done
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$BUILD" -j2 --target fetch_file >/dev/null
FETCH=$BUILD/bin/fetch_file

WORK=$(mktemp -d /tmp/dlbench.XXXXXX)
NS=dlbench$$
NGINX_PID=""
PROXY_PID=""
cleanup() {
  if [ -n "$PROXY_PID" ]; then kill "$PROXY_PID" 2>/dev/null || true; fi
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  ip netns del "$NS" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

ip netns add "$NS"
ip netns exec "$NS" ip link set lo up
IN_NS=(ip netns exec "$NS")

mkdir -p "$WORK/www" "$WORK/out" "$WORK/tmp" "$OUT"
echo "bench: making a ${SIZE_MIB} MiB file"
head -c $((SIZE_MIB * 1048576)) /dev/urandom > "$WORK/www/pkg.bin"
SIZE=$(stat -c %s "$WORK/www/pkg.bin")
PORT=8089  # the namespace is private, so any port is free
cat > "$WORK/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $WORK/tmp/body;
  proxy_temp_path $WORK/tmp/proxy;
  fastcgi_temp_path $WORK/tmp/fastcgi;
  uwsgi_temp_path $WORK/tmp/uwsgi;
  scgi_temp_path $WORK/tmp/scgi;
  server { listen 127.0.0.1:$PORT; root $WORK/www; }
}
CONF
"${IN_NS[@]}" nginx -p "$WORK" -c "$WORK/nginx.conf" &
NGINX_PID=$!
wait_for() { for _ in $(seq 100); do "${IN_NS[@]}" curl -sf -o /dev/null -r 0-0 "$1" && return 0; sleep 0.05; done; return 1; }
wait_for "http://127.0.0.1:$PORT/pkg.bin"

# phase <name> <url>: ROUNDS interleaved rounds of the three programs.
phase() {
  local name=$1 url=$2
  echo "bench: $name, $ROUNDS rounds"
  "${IN_NS[@]}" python3 "$HERE/bench/rounds.py" --rounds "$ROUNDS" --out "$OUT/$name" --reference aria2c \
    --label "$name: ${SIZE_MIB} MiB from nginx in a private network namespace" \
    --before "rm -rf '$WORK/out' && mkdir '$WORK/out' && sync" \
    --check "cmp -s '$WORK/out/pkg.bin' '$WORK/www/pkg.bin' || { echo '{name} produced a wrong file'; exit 1; }" \
    "ours=$FETCH $url $WORK/out/pkg.bin $SIZE" \
    "aria2c=aria2c -x5 -s5 -k1M -q --allow-overwrite=true --auto-file-renaming=false -d $WORK/out -o pkg.bin $url" \
    "curl=curl -s -o $WORK/out/pkg.bin $url"
}

phase loopback "http://127.0.0.1:$PORT/pkg.bin"
# 10 ms each way: 20 ms more round trip.
if "${IN_NS[@]}" tc qdisc add dev lo root netem delay 10ms limit 100000 2>/dev/null; then
  phase rtt20ms-netem "http://127.0.0.1:$PORT/pkg.bin"
else
  "${IN_NS[@]}" python3 "$HERE/bench/delay_proxy.py" 8090 "$PORT" 10 &
  PROXY_PID=$!
  wait_for "http://127.0.0.1:8090/pkg.bin"
  phase rtt20ms-proxy "http://127.0.0.1:8090/pkg.bin"
fi
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/{print $2}') GiB RAM" | tee "$OUT/machine.txt"
echo "raw figures: $OUT"
