#!/usr/bin/env bash
# Loading a 100,000-row packet: our reader, pugixml's parse-and-walk floor on the same bytes,
# and Free Pascal's TBufDataset.LoadFromFile (on an ASCII twin of the packet, since it refuses
# 8-bit Greek), then the ratios and the peak memory of one load.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/bench-packet}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON \
      -DDVK_BUILD_APP=OFF -DDVK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target packet_bench -j2 >/dev/null
bench=$build/bench/packet/packet_bench
fpc -O2 -FE"$work" -FU"$work" "$root/bench/packet/fpcload.pas" >/dev/null

"$bench" generate "$work"
compare=$("$bench" compare "$work/greek.xml")
ascii=$("$bench" load "$work/ascii.xml")
# The peer's processor time for a whole run (start-up is a few ms of its half second), best of 3.
peerMs=$(for run in 1 2 3; do
  { /usr/bin/time -f "%U %S" "$work/fpcload" "$work/ascii.xml" >/dev/null; } 2>&1
done | awk '{ ms = ($1 + $2) * 1000; if (best == "" || ms < best) best = ms } END { printf "%.0f", best }')
memory=$("$bench" memory "$work/greek.xml")
server=$("$bench" write)

ms() { awk '{print $2}' <<<"$1"; }
ours=$(ms "$(grep '^ours' <<<"$compare")")
floor=$(ms "$(grep '^floor' <<<"$compare")")
oursAscii=$(ms "$ascii")

echo "processor time, best of 15 runs (the peer: best of 3)"
echo "our load (Greek, ANSI form):  $ours ms"
echo "pugixml parse + walk (floor): $floor ms"
echo "our load (ASCII twin):        $oursAscii ms"
echo "Free Pascal TBufDataset:      $peerMs ms (ASCII twin)"
awk -v o="$ours" -v f="$floor" -v a="$oursAscii" -v p="$peerMs" 'BEGIN {
  printf "ours / floor:                %.2fx (target at most 1.5x)\n", o / f
  printf "peer / ours:                 %.0fx faster (target at least 20x)\n", p / a }'
echo "memory:                       $memory"
echo "server path (100,000 rows):   $server"
