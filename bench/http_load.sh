#!/usr/bin/env bash
# HTTP load on the shipped server next to nginx serving the same bytes, in
# one run: `pelm-server --headless` with 8 players seated and dealt; wrk with
# 64 keep-alive connections against Players (a read) with a session and
# without one (a client that sends none gets a new session every call), the
# same load against a static file with the bytes of the Players reply, and
# PlayCard/0/-1 (a refused move: the state stays put, but the update
# broadcast and the status rebuild run for every call).
#
#   bench/http_load.sh [build-dir=build/release] [seconds=10] [rounds=3]
#
# SERVER=path runs another pelm-server binary (an older build, for an A/B
# run). Prints requests/s and latency percentiles of each run, the server's
# CPU time per Players request, and the ratios Players / nginx. The
# machine's load from elsewhere comes and goes, so the runs take turns for
# `rounds` rounds and each ratio is the median of the rounds' ratios.
#
# nginx runs one worker in every mode: on a small machine shared with wrk,
# more workers serve fewer requests, and the peer is measured at its best.
# Each round is run twice: unpinned (every process on every core, as users
# run it; the figure to judge by), then pinned (the server under test, ours
# or nginx, alone on the last core and wrk on the others, so that the load
# generator does not take its CPU from the server it measures). PIN=0 skips
# the pinned pass; a one-core machine has none.
#
# FAIR_PLAY=1 runs the server with --fair-play: every seat is taken from a
# session of its own, "with a session" is Ann's (her own view, written per
# seat), "without one" a new caller's (a view with no hand), and Ann makes
# the state changes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
seconds=${2:-10}
rounds=${3:-3}
cores=$(nproc)
nginx_workers=1
wrk_threads=2
pinned_pass=0
if [[ ${PIN:-1} != 0 ]] && ((cores >= 2)); then pinned_pass=1; fi
load_on=()
server_bin=${SERVER:-$build/host/pelm-server}
mode_args=()
[[ ${FAIR_PLAY:-0} == 1 ]] && mode_args=(--fair-play)
[[ -x $server_bin ]] || { echo "missing $server_bin (build target pelm-server)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || { echo "nginx is not installed" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
server_pid=
nginx_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A port nobody uses right now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Its log lines go nowhere: a terminal would set the pace otherwise.
"$server_bin" --headless --http-port 0 --tcp-port 0 --udp-port 0 "${mode_args[@]}" >"$work/ports" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do grep -q '^http-port ' "$work/ports" 2>/dev/null && break; sleep 0.1; done
http_port=$(awk '$1 == "http-port" {print $2}' "$work/ports")
[[ -n $http_port ]] || { echo "the server did not report its HTTP port" >&2; exit 1; }
base=http://127.0.0.1:$http_port/datasnap/rest/TServerMethods1

session_of() { tr -d '\r' | sed -n 's/^[Pp]ragma: dssession=\([^,]*\),.*/\1/p'; }
# Each registration comes without a session, and so from a session of its
# own: in fair play that session owns the seat.
seat_session=
for name in Ann Bob Cid Dan Eve Fay Gus Hal; do
  taken=$(curl -sf -D - -o /dev/null "$base/RegisterPlayer/$name/t${name}0123456789abcdef0123456789ab" | session_of)
  [[ -n $seat_session ]] || seat_session=$taken
done
curl -sf -o /dev/null -H "Pragma: dssession=$seat_session" "$base/Deal"
# One session for every connection, as a client keeps its own. A run
# without a session makes more sessions than the server keeps, which drops
# the least recently used: each run with a session takes a fresh one.
new_session() {
  if [[ ${FAIR_PLAY:-0} == 1 ]]; then
    session=$seat_session
    curl -s -o "$work/players.json" -H "Pragma: dssession=$session" "$base/Players"
  else
    session=$(curl -s -D - -o "$work/players.json" "$base/Players" | session_of)
  fi
  [[ -n $session ]] || { echo "no session from the server" >&2; exit 1; }
}
new_session
# Seat 0 holds no card -1: every call is refused, and so a state change.
curl -s -H "Pragma: dssession=$session" "$base/PlayCard/0/-1" >"$work/playcard.json"

nginx_port=$(free_port)
mkdir -p "$work/www" "$work/tmp"
cp "$work/players.json" "$work/www/players.json"
# Started as root, nginx's workers run as an unprivileged user: they must be
# able to read the file.
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/players.json"
cat >"$work/nginx.conf" <<EOF
worker_processes $nginx_workers;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location = /players { default_type "application/json; charset=utf-8"; try_files /players.json =404; }
  }
}
EOF
"$nginx_bin" -c "$work/nginx.conf" -p "$work" 2>"$work/nginx-start.log" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/players" && break; sleep 0.1; done
cmp -s "$work/www/players.json" <(curl -s "http://127.0.0.1:$nginx_port/players") ||
  { echo "nginx does not serve the Players bytes" >&2; cat "$work/nginx-start.log" >&2; exit 1; }

echo "Players reply: $(wc -c <"$work/players.json") bytes; PlayCard reply: $(cat "$work/playcard.json")"
echo "wrk: 64 connections, ${seconds}s each; nginx: 1 worker${mode_args[*]:+; server: ${mode_args[*]}}"

# Server CPU time (user + system) in clock ticks.
server_ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }

run() {  # name url [header]
  local name=$1 url=$2
  shift 2
  "${load_on[@]}" wrk -t"$wrk_threads" -c64 -d"${seconds}s" --latency "$@" "$url" >"$work/$name.wrk"
  local rps p50 p90 p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/$name.wrk")
  p50=$(awk '$1 == "50%" {print $2}' "$work/$name.wrk")
  p90=$(awk '$1 == "90%" {print $2}' "$work/$name.wrk")
  p99=$(awk '$1 == "99%" {print $2}' "$work/$name.wrk")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' "$work/$name.wrk" | tr '\n' ' ')
  printf '%-9s %10s req/s   p50 %8s   p90 %8s   p99 %8s   %s\n' "$name" "$rps" "$p50" "$p90" "$p99" "$errors"
  echo "$rps" >"$work/$name.rps"
}

ticks_per_second=$(getconf CLK_TCK)

# Moves every thread of the two servers, and decides where wrk runs.
place() {  # unpinned|pinned
  local all=0-$((cores - 1))
  if [[ $1 == pinned ]]; then
    taskset -a -pc $((cores - 1)) "$server_pid" >/dev/null
    taskset -a -pc $((cores - 1)) "$nginx_pid" >/dev/null
    for worker in $(pgrep -P "$nginx_pid"); do taskset -a -pc $((cores - 1)) "$worker" >/dev/null; done
    load_on=(taskset -c 0-$((cores - 2)))
    wrk_threads=$(( cores - 1 < 2 ? cores - 1 : 2 ))
  else
    taskset -a -pc "$all" "$server_pid" >/dev/null
    taskset -a -pc "$all" "$nginx_pid" >/dev/null
    for worker in $(pgrep -P "$nginx_pid"); do taskset -a -pc "$all" "$worker" >/dev/null; done
    load_on=()
    wrk_threads=2
  fi
}

placements=(unpinned)
((pinned_pass)) && placements+=(pinned)
for placement in "${placements[@]}"; do : >"$work/ratios-$placement"; : >"$work/ratios-nosession-$placement"; done
for round in $(seq "$rounds"); do
  for placement in "${placements[@]}"; do
    place "$placement"
    echo "round $round, $placement (wrk: $wrk_threads threads)"
    new_session
    before=$(server_ticks)
    run Players "$base/Players" -H "Pragma: dssession=$session"
    after=$(server_ticks)
    requests=$(awk '/requests in/ {print $1}' "$work/Players.wrk")
    awk -v t=$((after - before)) -v hz="$ticks_per_second" -v n="$requests" \
      'BEGIN { printf "          server CPU per Players request: %.1f us\n", t / hz * 1e6 / n }'
    run Players0 "$base/Players"
    run nginx "http://127.0.0.1:$nginx_port/players"
    awk -v p="$(cat "$work/Players.rps")" -v n="$(cat "$work/nginx.rps")" 'BEGIN { print p / n }' >>"$work/ratios-$placement"
    awk -v p="$(cat "$work/Players0.rps")" -v n="$(cat "$work/nginx.rps")" 'BEGIN { print p / n }' >>"$work/ratios-nosession-$placement"
  done
done
place unpinned
new_session
run PlayCard "$base/PlayCard/0/-1" -H "Pragma: dssession=$session"

median() {  # file label target
  sort -g "$1" | awk -v label="$2" -v target="$3" '{ r[NR] = $1; list = list sprintf(" %.2f", $1) }
    END { printf "%s = %.2f, median of%s (target >= %s)\n", label, r[int((NR + 1) / 2)], list, target }'
}
for placement in "${placements[@]}"; do
  median "$work/ratios-$placement" "Players with a session / nginx, $placement" 0.9
  median "$work/ratios-nosession-$placement" "Players without a session / nginx, $placement" 0.8
done
echo "Judge by the unpinned ratios: that is how the server runs for its users."
echo "Players0 is Players without a session; PlayCard: state changes (target >= 5000 req/s, p99 <= 20 ms)"
