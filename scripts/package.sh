#!/usr/bin/env bash
# Builds the Debian packages (libdvk0, libdvk-dev, vlq, velquora-server, dvkdemo) from an
# optimised build with the install prefix /usr, checks them with lintian, and leaves them in
# build/package/*.deb.
#   scripts/package.sh [build folder, default build/package]
# Install them with: sudo apt install ./build/package/*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/package}
./scripts/install-deps.sh
# The default preset's flags (optimised, with debug information, stripped into the
# packages), so a compiler cache shared with the default build serves this one too.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVK_WERROR=ON \
  -DDVK_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

# lintian: no error may remain (the warnings kept are explained in the README), and no
# hardening tag at any level: every program and the library are built as Debian builds them.
lintian --fail-on error "$build"/*.deb
if lintian --display-info "$build"/*.deb | grep -E ': hardening-'; then
  echo "package.sh: a binary lacks Debian's hardening (above)" >&2
  exit 1
fi
# Each package has a summary of its own.
summaries=$(for deb in "$build"/*.deb; do dpkg-deb --field "$deb" Description | head -n 1; done)
if [ "$(printf '%s\n' "$summaries" | sort -u | wc -l)" != "$(printf '%s\n' "$summaries" | wc -l)" ]; then
  printf 'package.sh: two packages share a summary:\n%s\n' "$summaries" >&2
  exit 1
fi
ls -1 "$build"/*.deb
