#!/usr/bin/env bash
# Attack: 4 bots play against one headless server, first alone (the quiet
# run), then for ATTACK_SECONDS beside a UDP flood, a tunnel flood up to the
# caps, clients that never read, slow-loris connections, session-less call
# floods, one tunnel stuffed with callbacks and channel names, idle
# connections to the TCP transport and tunnel churn (bench/attack_load.py,
# each bounded in count and time). The attackers run in a network namespace
# of their own, joined to this one by a veth pair, so that they arrive from a
# non-loopback address and the per-address caps apply to them (loopback is
# exempt); no traffic leaves the machine. Without root (no namespace) they
# fall back to 127.0.0.1, which the per-address caps do not see. The bots use
# 127.0.0.1. With two or
# more cores the server gets core 0 to itself and everything else the rest
# (taskset), so that the figures measure the server, not the load. Prints the bots' operation p99 against the quiet run, the
# server's resident memory before, at its peak and a minute after, the
# broadcasts delivered against those sent to the bots, and anomalies.
# Figures, not a test: it fails only when the server dies, broadcasts go
# missing or the bots report an anomaly.
#
# Usage: bench/attack.sh [BUILD_DIR]   (default build/release, built when missing)
# Environment: ATTACK_SECONDS (300), ATTACK_QUIET_GAMES (20), ATTACK_GAMES_PER_RUN (5),
#              ATTACK_AFTER_SECONDS (60),
#              ATTACK_PIN (1: pin with taskset when there are 2+ cores; 0: no pinning)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
seconds="${ATTACK_SECONDS:-300}"
quiet_games="${ATTACK_QUIET_GAMES:-20}"
run_games="${ATTACK_GAMES_PER_RUN:-5}"
after="${ATTACK_AFTER_SECONDS:-60}"
players=4
server="$build/host/pelm-server"
client="$build/tools/pelm-client"

if [ ! -x "$server" ] || [ ! -x "$client" ]; then
  if [ "$build" != build/release ]; then
    echo "attack: $server or $client is missing; build them first" >&2
    exit 2
  fi
  ./scripts/setup.sh
  cmake --preset release >/dev/null
  cmake --build --preset release --target pelm-server pelm-client
fi

work="$(mktemp -d)"
server_pid=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$netns" ]; then ip netns delete "$netns" 2>/dev/null || true; fi
  rm -rf "$work"
}
netns=""
trap cleanup EXIT

# Thousands of connections at once, on both sides.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# The attackers' own host: a namespace whose veth end is 10.213.0.2, facing
# this namespace's 10.213.0.1, where the server listens on every address.
attack_host=127.0.0.1
in_attack_net=()
probe_env=()
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null; then
  candidate="pelm-attack-$$"
  if ip netns add "$candidate" 2>/dev/null; then
    netns="$candidate"
    ip link add "pa$$" type veth peer name "pb$$"
    ip link set "pb$$" netns "$netns"
    ip addr add 10.213.0.1/24 dev "pa$$"
    ip link set "pa$$" up
    ip netns exec "$netns" ip addr add 10.213.0.2/24 dev "pb$$"
    ip netns exec "$netns" ip link set "pb$$" up
    ip netns exec "$netns" ip addr add 10.213.0.3/24 dev "pb$$"  # the honest page probe's own
    ip netns exec "$netns" ip link set lo up
    attack_host=10.213.0.1
    probe_env=(PROBE_HOST=10.213.0.1 PROBE_SOURCE=10.213.0.3)
    in_attack_net=(ip netns exec "$netns")
  fi
fi
[ "$attack_host" != 127.0.0.1 ] ||
  echo "attack: no network namespace (needs root): the attackers use 127.0.0.1, exempt from the per-address caps" >&2
server_pin=() load_pin=()
if [ "${ATTACK_PIN:-1}" = 1 ] && [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null; then
  server_pin=(taskset -c 0)
  load_pin=(taskset -c "1-$(($(nproc) - 1))")
fi

"${server_pin[@]}" "$server" --headless --http-port 0 --tcp-port 0 --udp-port 0 >"$work/ports" 2>/dev/null &
server_pid=$!
port="" udp="" tcp=""
for _ in $(seq 300); do
  port="$(awk '$1 == "http-port" { print $2 }' "$work/ports")"
  udp="$(awk '$1 == "udp-port" { print $2 }' "$work/ports")"
  tcp="$(awk '$1 == "tcp-port" { print $2 }' "$work/ports")"
  [ -n "$port" ] && [ -n "$udp" ] && [ -n "$tcp" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "attack: the server exited at start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "attack: the server did not announce its HTTP port" >&2; exit 1; }

rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$server_pid/status" 2>/dev/null || echo 0; }
p99_of() { awk '/^latency ms:/ { for (i = 1; i <= NF; i++) if ($i == "p99") print $(i + 1) }' "$1"; }

bots() {  # games seed log
  "${load_pin[@]}" "$client" bots --host 127.0.0.1 --port "$port" --players "$players" --games "$1" --seed "$2" >"$3" 2>&1
}

echo "attack: server pid $server_pid, HTTP port $port, TCP port $tcp, UDP port $udp; attackers reach the server at $attack_host;" \
  "pinning: ${server_pin[*]:-none} for the server, ${load_pin[*]:-none} for the load" >&2
echo "attack: quiet run of $quiet_games games" >&2
bots "$quiet_games" 1 "$work/quiet.log" || { cat "$work/quiet.log" >&2; echo "attack: the quiet run failed" >&2; exit 1; }
quiet_p99="$(p99_of "$work/quiet.log")"
rss_before="$(rss_kib)"

echo "attack: ${seconds} s of attack beside the bots" >&2
env ATTACK_HOST="$attack_host" "${probe_env[@]}" "${load_pin[@]}" "${in_attack_net[@]}" python3 bench/attack_load.py "$port" "$udp" "$seconds" "$work/ready" "$tcp" \
  >"$work/attackers.json" 2>"$work/attackers.err" &
attackers=$!
pids+=("$attackers")
peak="$rss_before"
(
  while kill -0 "$attackers" 2>/dev/null; do
    awk '$1 == "VmRSS:" { print $2 }' "/proc/$server_pid/status" 2>/dev/null || true
    sleep 1
  done
) >"$work/rss" &
pids+=("$!")

# The bots register anew for every run: they start once the tunnel flood has
# met the cap and left them room (a full server admits no newcomer).
while [ ! -e "$work/ready" ] && kill -0 "$attackers" 2>/dev/null; do sleep 0.2; done
run=0 failed_runs=0
while kill -0 "$attackers" 2>/dev/null; do
  run=$((run + 1))
  if ! bots "$run_games" $((run + 1)) "$work/run$run.log"; then
    failed_runs=$((failed_runs + 1))
    [ "$failed_runs" -le 3 ] && { echo "attack: bot run $run failed:" >&2; tail -5 "$work/run$run.log" >&2; }
  fi
  kill -0 "$server_pid" 2>/dev/null || { echo "attack: the server died during the attack" >&2; exit 1; }
done
wait "$attackers" || true
peak="$(sort -n "$work/rss" | tail -1)"
[ -n "$peak" ] || peak="$rss_before"
rss_end="$(rss_kib)"
echo "attack: attack over; waiting ${after} s for memory to come back" >&2
sleep "$after"
rss_after="$(rss_kib)"

# Discovery must answer after the flood.
hello="$(python3 - "$udp" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1.0)
s.sendto(b"Hello", ("127.0.0.1", int(sys.argv[1])))
try:
    print("answered" if b"Pelm" in s.recvfrom(2048)[0] else "wrong answer")
except socket.timeout:
    print("no answer within 1 s")
PY
)"

sent=0 delivered=0 expected=0 anomalies=0 p99s=()
for log in "$work"/run*.log; do
  [ -f "$log" ] || continue
  line="$(grep '^broadcasts:' "$log" || true)"
  if [ -n "$line" ]; then
    sent=$((sent + $(sed -E 's/.*sent ([0-9]+).*/\1/' <<<"$line")))
    delivered=$((delivered + $(sed -E 's/.*delivered ([0-9]+) of ([0-9]+).*/\1/' <<<"$line")))
    expected=$((expected + $(sed -E 's/.*delivered ([0-9]+) of ([0-9]+).*/\2/' <<<"$line")))
  fi
  a="$(awk '/^anomalies:/ { print ($2 == "none" ? 0 : $2) }' "$log")"
  anomalies=$((anomalies + ${a:-1}))
  p="$(p99_of "$log")"
  [ -n "$p" ] && p99s+=("$p")
done
worst_p99="$(printf '%s\n' "${p99s[@]:-0}" | sort -g | tail -1)"
median_p99="$(printf '%s\n' "${p99s[@]:-0}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"

echo "bots' operation p99: quiet ${quiet_p99} ms; under attack median ${median_p99} ms, worst ${worst_p99} ms over ${run} runs of ${run_games} games" \
  "($(awk -v a="$worst_p99" -v q="$quiet_p99" 'BEGIN { printf "%.1f", (q > 0) ? a / q : 0 }')x the quiet run at worst)"
echo "server resident memory: before ${rss_before} KiB, peak ${peak} KiB, at the end ${rss_end} KiB, ${after} s after ${rss_after} KiB" \
  "($(awk -v a="$rss_after" -v b="$rss_before" 'BEGIN { printf "%+.1f", (a - b) * 100.0 / b }') % against before)"
echo "broadcasts to the bots: delivered ${delivered} of ${expected} (${sent} sent)"
echo "attackers: $(cat "$work/attackers.json" 2>/dev/null)"
echo "discovery after the attack: ${hello}"
echo "anomalies: ${anomalies} reported by the bots, ${failed_runs} bot runs failed"
for log in "$work"/run*.log; do
  [ -f "$log" ] || continue
  sed -n '/^anomalies: [0-9]/,$p' "$log" | tail -n +2
done

[ "$delivered" = "$expected" ] || { echo "attack: broadcasts went missing" >&2; exit 1; }
[ "$anomalies" -eq 0 ] && [ "$failed_runs" -eq 0 ] || { echo "attack: the bots reported problems" >&2; exit 1; }
