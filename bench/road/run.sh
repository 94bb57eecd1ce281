#!/usr/bin/env bash
# The whole road of the customer lookup and its neighbours, each against its floor, from one
# run on one fresh demo database:
#   ./bench/road/run.sh [customers] [rounds]        the table (default 100,000 customers)
#   ./bench/road/run.sh --sizes [rounds]            the lookup's stages at 10,000, 100,000
#                                                   and 1,000,000 customers, per 1,000 rows
# Every figure is processor time (waiting for a core on a shared machine is not our cost):
# in-process figures are medians of rounds taken in turns, whole processes the least of their
# runs (noise only ever adds). Needs sqlite3 (the command) for its floor.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-road}"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target road_engine road_pugiwalk road_times picker_bench packet_bench dvk_round_trips vlq \
  vlqserver -j2 >/dev/null

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" VLQ_DEMO_PASSWORD=demo VLQ_PASSWORD=demo
unset DVK_SERVER

# The least processor time of n runs of a whole process, in ms ("cpu_ms"); wall_ms beside it.
times() {
  local n=$1
  shift
  "$build/bench/road/road_times" "$n" "$@"
}

value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

new_database() {
  "$build/src/server/vlqserver/vlqserver" init --database "$1" --demo --customers "$2" >/dev/null
}

row() {  # what, now, floor, goal ("-" for none), unit
  awk -v w="$1" -v n="$2" -v f="$3" -v g="$4" -v u="${5:-ms}" 'BEGIN {
    r = n / f
    printf "%-66s %10.1f %-2s %10.1f %-2s %7.2fx", w, n, u, f, u, r
    if (g != "-") printf "   goal <= %sx %s", g, (r <= g ? "met" : "NOT MET")
    printf "\n" }'
}

sizes() {
  local rounds=$1
  printf "%-12s %12s %12s %12s %12s %12s\n" customers "query ms" "floor ms" "ansi ms" "load ms" \
    "ms/1000 rows"
  for n in 10000 100000 1000000; do
    local db="$work/size-$n.db"
    new_database "$db" "$n"
    "$build/bench/road/road_engine" "$db" "$rounds" "$n" >"$work/size-$n.txt"
    local f="$work/size-$n.txt"
    awk -v n="$n" -v q="$(value engine_query "$f")" -v fl="$(value floor_select_write "$f")" \
      -v a="$(value stage_ansi "$f")" -v l="$(value stage_load "$f")" 'BEGIN {
      printf "%-12d %12.1f %12.1f %12.1f %12.1f %12.3f\n", n, q, fl, a, l, (q + a + l) / (n / 1000) }'
    rm -f "$db"*
  done
}

if [ "${1:-}" = "--sizes" ]; then
  sizes "${2:-5}"
  exit 0
fi

customers="${1:-100000}"
rounds="${2:-7}"
db="$work/velquora.db"
new_database "$db" "$customers"
export DVK_DATABASE="$db"

# In-process: the engine's stages, and the picker and lookup through libdvk.
"$build/bench/road/road_engine" "$db" "$rounds" "$customers" >"$work/engine.txt"
"$build/bench/picker/picker_bench" "$customers" "$rounds" >"$work/picker.txt"
# Peak memory of the lookup from the main window, logged in: with the engine in the process.
"$build/bench/picker/picker_bench" "$customers" memory >"$work/memory-embedded.txt"
small=$((customers >= 10 ? customers / 10 : 1))
new_database "$work/small.db" "$small"

# Whole processes: vlq against sqlite3 on the same SELECT, and vlq packet against pugixml.
sql="SELECT ID, CODE, NAME FROM CUSTOMER WHERE COMID=1"
vlq="$build/src/cli/vlq"
times 5 "$vlq" query -u demo "$sql" >"$work/vlq-query.txt"
times 5 sqlite3 "$db" "$sql" >"$work/sqlite3.txt"
# As a script runs it: one vlq login --keep, then queries that send the session's key instead of
# the password, so they skip the argon2id check.
"$vlq" login -u demo --keep >/dev/null 2>&1
(unset VLQ_PASSWORD && times 5 "$vlq" query -u demo "$sql" >"$work/vlq-kept.txt")
"$vlq" logout -u demo 2>/dev/null

# The same vlq query over loopback HTTP: vlqserver serving the same database. The first call
# fills the server's login cache, so the timed ones pay no password hash (the server's own
# processor time is not counted: only the vlq process, as for sqlite3).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
serve() {  # database, rows: vlqserver on $port in the background ($server)
  "$build/src/server/vlqserver/vlqserver" serve --database "$1" --listen "127.0.0.1:$port" \
    --query-row-limit $(($2 + 1)) >"$work/server.log" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
}
stop_serving() {
  kill "$server" && wait "$server" 2>/dev/null || true
  server=""
}
serve "$db" "$customers"
(unset DVK_DATABASE && export DVK_SERVER="127.0.0.1:$port" && timeout 120 "$vlq" query -u demo "$sql" >/dev/null &&
  times 5 "$vlq" query -u demo "$sql" >"$work/vlq-http.txt")
# The lookup's memory from the main window as the client is deployed, the server apart; then
# on a tenth of the customers: what the picker costs whatever the rows (its window, code
# paged in) drops out of the difference, which is what grows with the packet.
(unset DVK_DATABASE && DVK_SERVER="127.0.0.1:$port" "$build/bench/picker/picker_bench" "$customers" memory \
  >"$work/memory.txt")
stop_serving
serve "$work/small.db" "$small"
(unset DVK_DATABASE && DVK_SERVER="127.0.0.1:$port" "$build/bench/picker/picker_bench" "$small" memory \
  >"$work/memory-small.txt")
stop_serving
"$build/bench/packet/packet_bench" generate "$work" >/dev/null
times 5 "$vlq" packet "$work/greek.xml" --format csv >"$work/vlq-packet.txt"
times 5 "$build/bench/road/road_pugiwalk" "$work/greek.xml" >"$work/pugi.txt"
packetMb=$(stat -c %s "$work/greek.xml" | awk '{ printf "%.1f", $1 / 1e6 }')

# The 40-row round trip: libdvk's own demo database of 40 customers, and SQLite alone.
(cd "$work" && unset DVK_DATABASE && "$build/bench/dvk/dvk_round_trips" \
  --benchmark_filter='CustomerQuery' >"$work/trips.txt" 2>&1)

e="$work/engine.txt" p="$work/picker.txt" m="$work/memory.txt" t="$work/trips.txt"
mb=$(awk -v b="$(value packet_bytes "$e")" 'BEGIN { printf "%.1f", b / 1e6 }')
echo "Road ($customers customers, packet $mb MB): processor time; in-process figures are medians of"
echo "$rounds rounds taken in turns, whole processes the least of 5 runs"
printf "%-66s %13s %13s %8s\n" "" now floor ratio
row "Customer picker on a prepared reply (floor: packet load)" "$(value picker_prepared "$p")" \
  "$(value picker_floor "$p")" 1.3
row "Whole customer lookup, embedded engine (floor: packet load)" "$(value lookup "$p")" \
  "$(value lookup_floor "$p")" 4
row "Query alone, engine + library (floor: SELECT + our writer)" "$(value lookup_query "$p")" \
  "$(value floor_select_write "$e")" -
row "Engine query to reply (floor: SELECT + our writer)" "$(value engine_query "$e")" \
  "$(value floor_select_write "$e")" 2
row "vlq query, whole process, embedded, kept session (floor: sqlite3)" "$(value cpu_ms "$work/vlq-kept.txt")" \
  "$(value cpu_ms "$work/sqlite3.txt")" 2
row "vlq query, whole process, embedded, password (floor: sqlite3)" "$(value cpu_ms "$work/vlq-query.txt")" \
  "$(value cpu_ms "$work/sqlite3.txt")" -
awk -v v="$(value cpu_ms "$work/vlq-query.txt")" -v h="$(value password_check "$e")" \
  -v f="$(value cpu_ms "$work/sqlite3.txt")" 'BEGIN {
  printf "%-66s %10.1f ms %10.1f ms %7.2fx   (its one argon2id password check: %.0f ms)\n",
    "  the same less its one password check", v - h, f, (v - h) / f, h }'
row "vlq query, whole process, loopback HTTP (floor: sqlite3)" "$(value cpu_ms "$work/vlq-http.txt")" \
  "$(value cpu_ms "$work/sqlite3.txt")" 2
row "vlq packet --format csv, $packetMb MB (floor: pugixml walk)" "$(value cpu_ms "$work/vlq-packet.txt")" \
  "$(value cpu_ms "$work/pugi.txt")" 1.3
row "Customer query round trip through libdvk, 40 rows (floor: SELECT)" "$(value roundtrip_us "$t")" \
  "$(value roundtrip_floor_us "$t")" 2 us
awk -v peak="$(value peak_kb "$m")" -v before="$(value before_kb "$m")" -v bytes="$(value packet_bytes "$m")" 'BEGIN {
  mb = bytes / 1048576
  r = (peak - before) / 1024 / mb
  printf "%-66s %10.1f MB   per MB of packet %.2fx   goal <= 3x %s\n",
    "Peak memory of the lookup from the main window, over HTTP", (peak - before) / 1024, r,
    (r <= 3 ? "met" : "NOT MET")
  printf "  %-64s %10.1f MB   per MB of packet %.2fx\n", "the whole program at that peak", peak / 1024,
    peak / 1024 / mb }'
awk -v peak="$(value peak_kb "$m")" -v before="$(value before_kb "$m")" -v bytes="$(value packet_bytes "$m")" \
  -v speak="$(value peak_kb "$work/memory-small.txt")" -v sbefore="$(value before_kb "$work/memory-small.txt")" \
  -v sbytes="$(value packet_bytes "$work/memory-small.txt")" -v small="$small" 'BEGIN {
  grown = ((peak - before) - (speak - sbefore)) / 1024
  mb = (bytes - sbytes) / 1048576
  printf "  %-64s %10.1f MB   per MB of packet %.2fx (the lookup of %d customers: %.1f MB)\n",
    "of which grows with the packet (against " small " customers)", grown, grown / mb, small, (speak - sbefore) / 1024 }'
awk -v peak="$(value peak_kb "$work/memory-embedded.txt")" -v before="$(value before_kb "$work/memory-embedded.txt")" \
  -v bytes="$(value packet_bytes "$work/memory-embedded.txt")" 'BEGIN {
  mb = bytes / 1048576
  printf "  %-64s %10.1f MB   per MB of packet %.2fx\n", "the same with the engine in the process (its rows too)",
    (peak - before) / 1024, (peak - before) / 1024 / mb }'

echo
echo "Stages of the lookup (ms, share of the whole lookup):"
awk -v whole="$(value lookup "$p")" '
  FNR == 1 { file++ }
  file == 1 && $1 ~ /^(floor_select|stage_store_rows|stage_packet|stage_ansi|stage_load)$/ { v[$1] = $2 }
  file == 2 && $1 ~ /^stage_/ { v[$1] = $2 }
  END {
    split("stage_store_rows:SQL stepping and rows (store)|stage_packet:fields and packet text (engine)|" \
          "stage_ansi:reply to 1253 as it comes (channel)|stage_load:packet load (table)|" \
          "stage_show:picker, model, grid, shown", names, "|")
    for (i = 1; i <= length(names); i++) {
      split(names[i], kv, ":")
      if (kv[1] in v) printf "  %-48s %8.1f  %5.1f%%\n", kv[2], v[kv[1]], 100 * v[kv[1]] / whole
    }
    printf "  %-48s %8.1f\n", "(SQLite SELECT stepping alone)", v["floor_select"]
  }' "$e" "$p"

echo
echo "Wall time of the whole processes (least of 5): vlq query $(value wall_ms "$work/vlq-query.txt") ms," \
  "vlq query over loopback HTTP $(value wall_ms "$work/vlq-http.txt") ms, sqlite3 $(value wall_ms "$work/sqlite3.txt") ms, vlq packet $(value wall_ms "$work/vlq-packet.txt") ms," \
  "pugixml walk $(value wall_ms "$work/pugi.txt") ms"
