#!/usr/bin/env bash
# Builds and runs the picker benchmark: ./bench/picker/run.sh [customers] [repeats]
# Prints the customer picker on a prepared reply against the packet-load floor, then the whole
# lookup with its query through the embedded engine on a fresh demo database of that size.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench-picker"
customers="${1:-100000}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target picker_bench vlqserver -j2 >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"
unset DVK_SERVER
export DVK_DATABASE="$work/velquora.db" VLQ_DEMO_PASSWORD=demo
"$build/src/server/vlqserver/vlqserver" init --database "$DVK_DATABASE" --demo --customers "$customers" >/dev/null
"$build/bench/picker/picker_bench" "$customers" "${2:-5}"
