#!/usr/bin/env bash
# Installs what is missing, builds, and starts DVKDemo on its embedded default.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
echo "Log in as user 'demo' with password '${VLQ_DEMO_PASSWORD:-demo}'."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display found. To run under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec build/default/src/app/DVKDemo "$@"
