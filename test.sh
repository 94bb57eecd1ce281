#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j"$(nproc)"
if [ "${DVK_SKIP_ASAN:-0}" != "1" ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  ctest --preset asan -j"$(nproc)"
fi
# Analysis: the tree keeps its format, and clang-tidy finds nothing in src/.
./scripts/format.sh --check
if [ "${DVK_SKIP_TIDY:-0}" != "1" ]; then
  ./scripts/tidy.sh build/default
fi
