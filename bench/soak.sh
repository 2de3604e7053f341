#!/usr/bin/env bash
# Soak: 8 bots play 200 games while 200 more tunnels only listen, against one
# headless server. Prints operations/s, p50/p99 operation latency, broadcasts
# delivered against sent, and the server's resident memory after a warm-up
# run and at the end. Figures, not a test: it fails only when broadcasts go
# missing, the bots report an anomaly, or memory grows by 5 % or more.
#
# Usage: bench/soak.sh [BUILD_DIR]   (default build/release, built when missing)
# Environment: SOAK_GAMES (200), SOAK_LISTENERS (200), SOAK_WARMUP_GAMES (30)
#
# The warm-up plays enough games to fill the server's bounded buffers (the
# window's 2000 message lines, the 1000 lines of log history) and to leave
# the sessions of one run behind, so that the growth measured is the soak's.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
games="${SOAK_GAMES:-200}"
listeners="${SOAK_LISTENERS:-200}"
warmup="${SOAK_WARMUP_GAMES:-30}"
players=8
server="$build/host/pelm-server"
client="$build/tools/pelm-client"

if [ ! -x "$server" ] || [ ! -x "$client" ]; then
  if [ "$build" != build/release ]; then
    echo "soak: $server or $client is missing; build them first" >&2
    exit 2
  fi
  ./scripts/setup.sh
  cmake --preset release >/dev/null
  cmake --build --preset release --target pelm-server pelm-client
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server logs every call; the soak measures the service, not the terminal.
"$server" --headless --http-port 0 --tcp-port 0 --udp-port 0 >"$work/ports" 2>/dev/null &
server_pid=$!
port=""
for _ in $(seq 300); do
  port="$(awk '$1 == "http-port" { print $2 }' "$work/ports")"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "soak: the server exited at start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "soak: the server did not announce its HTTP port" >&2; exit 1; }

rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$server_pid/status"; }

echo "soak: server pid $server_pid on port $port; warm-up of $warmup games" >&2
if ! "$client" bots --host 127.0.0.1 --port "$port" --players "$players" --games "$warmup" \
     --listeners "$listeners" --seed 1 >"$work/warmup.log" 2>&1; then
  cat "$work/warmup.log" >&2
  echo "soak: the warm-up run failed" >&2
  exit 1
fi
rss_start="$(rss_kib)"

echo "soak: $players bots, $games games, $listeners listening tunnels" >&2
status=0
"$client" bots --host 127.0.0.1 --port "$port" --players "$players" --games "$games" \
  --listeners "$listeners" --seed 2 >"$work/soak.log" || status=$?
rss_end="$(rss_kib)"

grep -E '^(games|operations|latency ms|broadcasts|listeners|views fetched|refused moves|anomalies):' "$work/soak.log"
sed -n '/^anomalies: [0-9]/,$p' "$work/soak.log" | tail -n +2

delivered_line="$(grep '^broadcasts:' "$work/soak.log" || true)"
delivered="$(sed -E 's/.*delivered ([0-9]+) of ([0-9]+).*/\1/' <<<"$delivered_line")"
expected="$(sed -E 's/.*delivered ([0-9]+) of ([0-9]+).*/\2/' <<<"$delivered_line")"
growth="$(awk -v a="$rss_start" -v b="$rss_end" 'BEGIN { printf "%.2f", (b - a) * 100.0 / a }')"
echo "server resident memory: after warm-up ${rss_start} KiB, at the end ${rss_end} KiB (${growth} %)"

if [ "$status" -ne 0 ]; then
  echo "soak: the bots reported a problem (exit $status)" >&2
  exit 1
fi
if [ -z "$delivered" ] || [ "$delivered" != "$expected" ]; then
  echo "soak: broadcasts delivered ($delivered) differ from those sent to every tunnel ($expected)" >&2
  exit 1
fi
if awk -v g="$growth" 'BEGIN { exit !(g >= 5.0) }'; then
  echo "soak: resident memory grew by ${growth} % (limit 5 %)" >&2
  exit 1
fi
