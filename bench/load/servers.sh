#!/usr/bin/env bash
# Builds and runs the several-servers benchmark (loopback only, bounded in time):
#   ./bench/load/servers.sh [seconds per run]
# Needs PostgreSQL's server programs (scripts/install-deps.sh); as root, the cluster runs as
# the postgres user.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench-load"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF \
  -DDVK_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target servers_bench vlqserver -j4 >/dev/null
exec "$build/bench/load/servers_bench" "$build/src/server/vlqserver/vlqserver" "${1:-10}"
