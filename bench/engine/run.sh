#!/usr/bin/env bash
# Builds and runs the engine benchmark: ./bench/engine/run.sh [customers] [seconds per figure]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench-engine"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF \
  -DDVK_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target engine_bench -j2 >/dev/null
exec "$build/bench/engine/engine_bench" "${1:-40}" "${2:-2}"
