#!/usr/bin/env bash
# Times our segmented downloader against aria2c and curl on loopback, served by nginx:
# wall time, CPU time (user + system) and peak RSS, medians of RUNS runs, then again with
# 20 ms of added round-trip time (netem on the namespace's loopback when the kernel has it,
# else bench/delay_proxy.py, which holds every byte 10 ms in each direction).
#
#   bench/download.sh [SIZE_MIB=1024] [RUNS=5]
#
# Needs root (network namespace, netem), nginx, aria2c, curl, GNU time, python3, and
# build/bin/fetch_file (cmake --build build --target fetch_file). Run it by hand; nothing
# here is a test.
set -euo pipefail

SIZE_MIB=${1:-1024}
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")/.." && pwd)
FETCH=${FETCH:-$HERE/build/bin/fetch_file}
for tool in nginx aria2c curl /usr/bin/time python3 ip; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install nginx aria2 curl time iproute2)"; exit 1; }
done
[ -x "$FETCH" ] || { echo "missing: $FETCH (cmake --build build --target fetch_file)"; exit 1; }

WORK=$(mktemp -d /tmp/dlbench.XXXXXX)
NS=dlbench$$
NGINX_PID=""
PROXY_PID=""
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  [ -n "$PROXY_PID" ] && kill "$PROXY_PID" 2>/dev/null || true
  ip netns del "$NS" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

ip netns add "$NS"
ip netns exec "$NS" ip link set lo up
IN_NS=(ip netns exec "$NS")

mkdir -p "$WORK/www" "$WORK/out" "$WORK/tmp"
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
for _ in $(seq 100); do "${IN_NS[@]}" curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$PORT/pkg.bin" && break; sleep 0.05; done
URL="http://127.0.0.1:$PORT/pkg.bin"

# One timed run: "<tool> <phase> <wall s> <user s> <sys s> <peak RSS KiB>" appended to results.
timed() {
  local name=$1 phase=$2; shift 2
  rm -rf "$WORK/out" && mkdir -p "$WORK/out"
  sync
  (cd "$WORK/out" && "${IN_NS[@]}" /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1)
  cmp -s "$WORK/out/pkg.bin" "$WORK/www/pkg.bin" || { echo "bench: $name produced a wrong file"; exit 1; }
  echo "$name $phase $(cat "$WORK/time.txt")" >> "$WORK/results.txt"
}

run_phase() {
  local phase=$1
  for i in $(seq "$RUNS"); do
    echo "bench: $phase run $i/$RUNS"
    timed ours "$phase" "$FETCH" "$URL" "$WORK/out/pkg.bin" "$SIZE"
    timed aria2c "$phase" aria2c -x5 -s5 -k1M -q --allow-overwrite=true --auto-file-renaming=false \
      -d "$WORK/out" -o pkg.bin "$URL"
    timed curl "$phase" curl -s -o "$WORK/out/pkg.bin" "$URL"
  done
}

: > "$WORK/results.txt"
run_phase loopback
# 10 ms each way: 20 ms more round trip.
if "${IN_NS[@]}" tc qdisc add dev lo root netem delay 10ms limit 100000 2>/dev/null; then
  run_phase rtt+20ms-netem
else
  "${IN_NS[@]}" python3 "$HERE/bench/delay_proxy.py" 8090 "$PORT" 10 &
  PROXY_PID=$!
  for _ in $(seq 100); do "${IN_NS[@]}" curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:8090/pkg.bin" && break; sleep 0.05; done
  URL="http://127.0.0.1:8090/pkg.bin"
  run_phase rtt+20ms-proxy
fi

echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/{print $2}') GiB RAM; file ${SIZE_MIB} MiB; $RUNS runs; medians"
python3 - "$WORK/results.txt" "$SIZE" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
size = int(sys.argv[2])
phases = []
for r in rows:
    if r[1] not in phases: phases.append(r[1])
for phase in phases:
    print(f"\n{phase}:")
    print(f"{'tool':8} {'wall s':>8} {'MiB/s':>8} {'CPU s':>8} {'peak RSS MiB':>13} {'wall/aria2c':>12} {'CPU/aria2c':>11}")
    med = {}
    for tool in ("ours", "aria2c", "curl"):
        sel = [r for r in rows if r[0] == tool and r[1] == phase]
        wall = statistics.median(float(r[2]) for r in sel)
        cpu = statistics.median(float(r[3]) + float(r[4]) for r in sel)
        rss = statistics.median(int(r[5]) for r in sel) / 1024
        med[tool] = (wall, cpu, rss)
    for tool, (wall, cpu, rss) in med.items():
        print(f"{tool:8} {wall:8.2f} {size / 1048576 / wall:8.0f} {cpu:8.2f} {rss:13.1f} "
              f"{wall / med['aria2c'][0]:12.2f} {cpu / med['aria2c'][1]:11.2f}")
PY
