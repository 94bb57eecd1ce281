#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when any test fails
# or when a test leaves a process or a temporary folder behind.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# The tests' temporary folders and programs carry this run's mark (TMPDIR, DVK_TEST_RUN);
# scripts/check-leftovers.sh looks for them at the end, passed or failed. Under /tmp, not
# the clone: PostgreSQL's system user must reach its cluster folder.
run=$(mktemp -d "${TMPDIR:-/tmp}/dvk-test-run.XXXXXX")
chmod 0755 "$run"
trap './scripts/check-leftovers.sh "$run" || exit 1' EXIT
tests() { TMPDIR=$run DVK_TEST_RUN=$run ctest --preset "$1" -j"$jobs"; }

# The cheap check first: a format slip fails in seconds, not after the builds.
./scripts/format.sh --check
cmake --preset default >/dev/null
cmake --build --preset default
tests default
if [ "${DVK_SKIP_ASAN:-0}" != "1" ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  tests asan
fi
# clang-tidy finds nothing in src/ (every file, as many at once as there are cores).
if [ "${DVK_SKIP_TIDY:-0}" != "1" ]; then
  ./scripts/tidy.sh build/default
fi
