#!/usr/bin/env bash
# Login, the customer lookup and a send, through a simulated office link: vlqserver behind
# wan_proxy (one-way delay and a rate limit per direction), with reply compression off and on.
#   ./bench/wan/run.sh [customers=100000] [delay_ms=10] [mbit=50] [runs=3]
# Wall time is the figure here (the link's waiting is the cost); each is the least of its runs.
# Every command is bounded by `timeout`.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-road}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

customers="${1:-100000}"
delay="${2:-10}"
mbit="${3:-50}"
runs="${4:-3}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target vlq vlqserver wan_proxy road_times -j2 >/dev/null

export XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" VLQ_PASSWORD=demo
unset DVK_SERVER DVK_DATABASE
vlq="$build/src/cli/vlq"
vlqserver="$build/src/server/vlqserver/vlqserver"
db="$work/velquora.db"
"$vlqserver" init --database "$db" --demo --customers "$customers" >/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  return 1
}

# Server CPU time in ms so far (user + system, from /proc).
server_cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"
}

least_wall_ms() {  # runs, command...
  local n=$1
  shift
  "$build/bench/road/road_times" "$n" timeout 120 "$@" | awk '$1 == "wall_ms" { print $2 }'
}

sql="SELECT ID, CODE, NAME FROM CUSTOMER WHERE COMID=1"
cpu_lookups=10
"$vlq" command insert -u demo --series 1 --date 15/3/2024 --customer 1 --item 1 --qty 2 --price 1,5 \
  >"$work/insert.xml"

printf "Office link: %s ms each way, %s Mbit/s each way (token bucket); %s customers; least of %s runs\n" \
  "$delay" "$mbit" "$customers" "$runs"
printf "%-22s %12s %12s %14s %14s %16s\n" "compression" "login ms" "lookup ms" "send ms" "lookup bytes" \
  "server ms/MB"

for mode in off on; do
  port=$(free_port)
  threshold=65536
  [ "$mode" = off ] && threshold=1099511627776
  "$vlqserver" serve --database "$db" --listen "127.0.0.1:$port" --compress-above "$threshold" \
    --query-row-limit $((customers + 1)) >"$work/server-$mode.log" 2>&1 &
  server=$!
  pids+=("$server")
  wait_for_port "$port"
  "$build/bench/wan/wan_proxy" 0 "$port" "$delay" "$mbit" >"$work/proxy-$mode.txt" &
  pids+=("$!")
  for _ in $(seq 50); do grep -q listening "$work/proxy-$mode.txt" 2>/dev/null && break; sleep 0.1; done
  link="127.0.0.1:$(awk '$1 == "listening" { print $2 }' "$work/proxy-$mode.txt")"

  login=$(least_wall_ms "$runs" "$vlq" login -u demo --server "$link")
  lookup=$(least_wall_ms "$runs" "$vlq" query -u demo --server "$link" "$sql")
  send=$(least_wall_ms "$runs" "$vlq" exec --server "$link" "$work/insert.xml")
  # More lookups alone, for the bytes on the wire (the proxy's last line) and the server's
  # processor time per MB of reply: /proc counts it in ticks of 10 ms, so one lookup alone
  # would measure the ticks more than the gzip.
  before=$(server_cpu_ms "$server")
  for _ in $(seq "$cpu_lookups"); do
    timeout 120 "$vlq" query -u demo --server "$link" "$sql" >"$work/reply-$mode.txt"
  done
  after=$(server_cpu_ms "$server")
  sleep 0.3
  bytes=$(awk '$1 == "bytes" { d = $5 } END { print d }' "$work/proxy-$mode.txt")
  raw=$(timeout 60 "$vlq" query -u demo --server "127.0.0.1:$port" --format packet "$sql" | wc -c)
  awk -v m="$mode" -v l="$login" -v q="$lookup" -v s="$send" -v b="$bytes" -v c="$(((${after%.*} - ${before%.*}) / cpu_lookups))" \
    -v raw="$raw" 'BEGIN { printf "%-22s %12.0f %12.0f %14.0f %14d %16.1f\n", m, l, q, s, b, c / (raw / 1e6) }' |
    tee -a "$work/rows.txt"
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  pids=()
done
awk '{ perMb[$1] = $6 } END { printf "gzip alone: %.1f ms of server processor time per MB of packet\n",
  perMb["on"] - perMb["off"] }' "$work/rows.txt"
echo
echo "lookup bytes: the reply as it crossed the link; server ms/MB: the server's processor time for"
echo "one lookup per MB of packet (the query, its packet, and the gzip when on)"
