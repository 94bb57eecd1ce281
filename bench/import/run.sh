#!/usr/bin/env bash
# Builds and runs the import and export benchmark: ./bench/import/run.sh [customers] [documents]
# Needs sqlite3, psql and PostgreSQL's server programs (scripts/install-deps.sh); as root, the
# cluster runs as the postgres user.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench-import"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF \
  -DDVK_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target import_bench -j2 >/dev/null
exec "$build/bench/import/import_bench" "${1:-100000}" "${2:-100000}"
