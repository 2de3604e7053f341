#!/usr/bin/env bash
# Start-up time and idle memory of the server, headless.
#
#   bench/startup.sh [path/to/pelm-server] [runs]
#
# For each run: the time from launching the process until its HTTP service
# answers a REST call (the port is taken from the "http-port N" line the
# server prints), and the time until that line appeared. After the last run's
# answer the server is left idle for two seconds and its resident memory is
# read from /proc. Figures only; nothing passes or fails. Target: start-up
# under 300 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
server="${1:-build/release/host/pelm-server}"
runs="${2:-20}"
[ -x "$server" ] || { echo "no server binary at $server (build it first)" >&2; exit 2; }

now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
announced=()
answered=()
rss_kb=0
hwm_kb=0

for ((i = 1; i <= runs; i++)); do
  fifo="$work/out$i"
  mkfifo "$fifo"
  start=$(now_us)
  "$server" --headless --http-port 0 --tcp-port 0 --udp-port 0 >"$fifo" 2>/dev/null &
  pid=$!
  exec 3<"$fifo"
  port=""
  while read -r name value <&3; do
    if [ "$name" = "http-port" ]; then port=$value; break; fi
  done
  t_port=$(now_us)
  [ -n "$port" ] || { echo "the server announced no HTTP port" >&2; kill "$pid"; exit 1; }
  until exec 4<>"/dev/tcp/127.0.0.1/$port"; do :; done 2>/dev/null
  printf 'GET /datasnap/rest/TServerMethods1/Players HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&4
  read -r status_line <&4
  t_http=$(now_us)
  exec 4<&- 4>&-
  case "$status_line" in
    HTTP/1.1\ 200*) ;;
    *) echo "unexpected answer: $status_line" >&2; kill "$pid"; exit 1 ;;
  esac
  announced+=($(((t_port - start) / 1000)))
  answered+=($(((t_http - start) / 1000)))

  if ((i == runs)); then
    sleep 2
    rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    hwm_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  fi
  kill -TERM "$pid"
  wait "$pid" || true
  exec 3<&-
done

stats() {
  sort -n | awk '{ v[NR] = $1 } END { printf "min %d ms, median %d ms, max %d ms", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
echo "server: $server ($runs runs)"
echo "port announced: $(printf '%s\n' "${announced[@]}" | stats)"
echo "HTTP answering: $(printf '%s\n' "${answered[@]}" | stats)   (target < 300 ms)"
echo "idle resident memory: $((rss_kb / 1024)) MiB (peak $((hwm_kb / 1024)) MiB)"
