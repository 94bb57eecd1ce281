#!/usr/bin/env bash
# Builds and runs the long reply benchmark: the result editor against a plain QPlainTextEdit
# holding the same text, for a reply of 5 MiB on one line and 50 MB of many lines.
#   ./bench/console/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-console}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVK_BUILD_BENCH=ON -DDVK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target long_reply_bench -j2 >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"
for run in "1 one-line" "5 one-line" "5 lines" "50 lines"; do
  for editor in memo plain; do
    # Each in a process of its own: the peak memory is that editor's alone.
    printf '%-14s %-6s ' "$run" "$editor"
    "$build/bench/console/long_reply_bench" $run $editor 2>/dev/null | awk '{ printf "%s %s  ", $1, $2 } END { print "" }'
  done
done
