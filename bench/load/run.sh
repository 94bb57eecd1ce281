#!/usr/bin/env bash
# Builds and runs the load benchmark (loopback only, bounded in time):
#   ./bench/load/run.sh [seconds per phase] [acceptance seconds] [clients]
# Needs PostgreSQL's server programs (scripts/install-deps.sh); as root, the cluster runs as
# the postgres user.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench-load"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF \
  -DDVK_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target load_bench vlqserver -j2 >/dev/null
exec "$build/bench/load/load_bench" --vlqserver "$build/src/server/vlqserver/vlqserver" \
  --seconds "${1:-10}" --acceptance-seconds "${2:-60}" --clients "${3:-32}"
