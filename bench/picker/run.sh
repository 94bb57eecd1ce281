#!/usr/bin/env bash
# Builds and runs the picker benchmark: ./bench/picker/run.sh [customers] [repeats]
# With DVK_DATABASE pointing at a database made by `vlqserver init --demo --customers N`,
# the whole lookup through the embedded engine is measured as well.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench-picker"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target picker_bench -j2 >/dev/null
export QT_QPA_PLATFORM=offscreen
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
exec "$build/bench/picker/picker_bench" "${1:-100000}" "${2:-5}"
