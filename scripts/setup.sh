#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Quiet when everything is already there; uses sudo when not run as root.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev libicu-dev libqrencode-dev
  libboost1.81-dev libgoogle-perftools-dev libssl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xauth
  iproute2 procps
  wrk nginx-light openssl curl python3
  nodejs chromium
  dpkg-dev file lintian man-db systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Some builds of Node.js bring npm along; Debian's is a package of its own.
if ! command -v npm >/dev/null && ! printf '%s\n' "${missing[@]}" | grep -qx npm; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' packages, exactly as their lock file pins them.
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
if [ ! -f "$browser_tests/node_modules/.package-lock.json" ] ||
   [ "$browser_tests/package-lock.json" -nt "$browser_tests/node_modules/.package-lock.json" ]; then
  echo "setup: npm ci in tests/browser" >&2
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
