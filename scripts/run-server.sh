#!/usr/bin/env bash
# Builds and runs the server. Extra arguments go to pelm-server.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
server=build/release/host/pelm-server
if [ ! -x "$server" ]; then
  echo "pelm-server is not built yet; the libraries are ready in build/release." >&2
  exit 0
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting pelm-server with its window on ${DISPLAY:-$WAYLAND_DISPLAY}" >&2
  exec "$server" "$@"
else
  echo "No display found: starting pelm-server headless" >&2
  exec "$server" --headless "$@"
fi
