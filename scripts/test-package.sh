#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it: lintian
# finds no error, every file is in it, systemd accepts both units (the one
# table and the template for several).
#
#   scripts/test-package.sh            build and check the .deb only
#   scripts/test-package.sh --install  also install it, run the installed
#                                      server, remove and purge it
#
# --install changes the machine (dpkg -i, -r, -P): it is meant for a
# throw-away machine run as root, as in CI. It refuses to touch a machine
# where dpkg already knows a pelm-server package.
set -euo pipefail
cd "$(dirname "$0")/.."

install=false
case "${1:-}" in
  --install) install=true ;;
  "") ;;
  *) echo "usage: $0 [--install]" >&2; exit 2 ;;
esac

say() { echo "test-package: $*"; }
fail() { echo "test-package: FAILED: $*" >&2; exit 1; }

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
build=build/release

version="$("$build/host/pelm-server" --version 2>/dev/null | awk '{ print $2 }')"
[ -n "$version" ] || fail "pelm-server --version printed no version"
deb="$build/pelm-server_${version}_amd64.deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack made no $deb"
say "$deb: $(du -k "$deb" | cut -f1) KiB"

work="$(mktemp -d)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# --allow-root: CI runs as root, which lintian would otherwise complain about.
say "lintian:"
lintian --fail-on error --allow-root "$deb" | tee "$work/lintian" || fail "lintian reports errors"
[ -s "$work/lintian" ] || say "(no tags)"

expected=(
  ./usr/bin/pelm-server
  ./usr/bin/pelm-client
  ./usr/lib/systemd/system/pelm-server.service
  ./usr/lib/systemd/system/pelm-server@.service
  ./usr/share/doc/pelm-server/examples/table.conf
  ./usr/share/doc/pelm-server/examples/pelm-tables.conf
  ./etc/default/pelm-server
  ./usr/share/applications/pelm-server.desktop
  ./usr/share/icons/hicolor/scalable/apps/pelm-server.svg
  ./usr/share/man/man1/pelm-server.1.gz
  ./usr/share/man/man1/pelm-client.1.gz
  ./usr/share/doc/pelm-server/copyright
  ./usr/share/doc/pelm-server/changelog.gz
)
dpkg-deb --contents "$deb" | awk '{ print $6 }' >"$work/contents"
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/contents" || fail "$path is not in the package"
done
dpkg-deb --info "$deb" conffiles | grep -qxF /etc/default/pelm-server || fail "/etc/default/pelm-server is no conffile"
depends="$(dpkg-deb --field "$deb" Depends)"
[[ "$depends" == *libqt6widgets6* && "$depends" == *libqrencode4* && "$depends" == *libc6* ]] || fail "Depends not worked out from the binaries: $depends"
say "every file is in the package; Depends: $depends"

# systemd-analyze verify checks the unit and what it names. Before
# installing, the binary is the unpacked one and the man page is not looked
# up; once installed, the unit is checked as it stands.
verify_unit() {  # unit-file [options]
  local file="$1"
  shift
  if ! command -v systemd-analyze >/dev/null; then
    say "SKIPPED systemd-analyze verify: systemd-analyze is not installed"
  elif systemd-analyze verify "$@" "$file" >"$work/verify" 2>&1; then
    say "systemd-analyze verify${*:+ $*}: the unit is accepted"
  elif grep -qiE "not been booted with systemd|connect to bus|Read-only file system" "$work/verify"; then
    say "SKIPPED systemd-analyze verify: it cannot run here: $(head -n1 "$work/verify")"
  else
    cat "$work/verify" >&2
    fail "systemd-analyze verify rejects the unit"
  fi
}
dpkg-deb -x "$deb" "$work/root"
unit=/usr/lib/systemd/system/pelm-server.service
mkdir "$work/unit"
sed "s|/usr/bin/pelm-server|$work/root/usr/bin/pelm-server|" "$work/root$unit" >"$work/unit/pelm-server.service"
verify_unit "$work/unit/pelm-server.service" --man=no
# The template is checked as one of its instances, so that %i is filled in.
template=/usr/lib/systemd/system/pelm-server@.service
sed "s|/usr/bin/pelm-server|$work/root/usr/bin/pelm-server|" "$work/root$template" >"$work/unit/pelm-server@.service"
verify_unit "$work/unit/pelm-server@red.service" --man=no

if ! $install; then
  say "not installed (run with --install on a throw-away machine, as root)"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || fail "--install needs root"
if dpkg-query -W -f='${Status}' pelm-server >/dev/null 2>&1; then
  fail "dpkg already knows a pelm-server package here; leaving it alone"
fi

server_pid=""
purge_on_exit() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  dpkg -P pelm-server >/dev/null 2>&1 || true
  cleanup
}
trap purge_on_exit EXIT

dpkg -i "$deb" >/dev/null
[ "$(pelm-server --version 2>/dev/null)" = "pelm-server $version" ] || fail "the installed pelm-server --version"
# Slim container images tell dpkg not to install man pages at all.
if grep -qsE '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  say "SKIPPED man -w: dpkg on this machine excludes /usr/share/man (path-exclude in /etc/dpkg/dpkg.cfg.d)"
else
  man -w pelm-server >/dev/null || fail "man -w pelm-server finds no page"
  man -w pelm-client >/dev/null || fail "man -w pelm-client finds no page"
  say "man pages: $(man -w pelm-server) $(man -w pelm-client)"
fi
say "installed: $(command -v pelm-server) $version"

verify_unit "$unit"
verify_unit "${template%@.service}@red.service"
if command -v systemd-analyze >/dev/null; then
  say "systemd-analyze security pelm-server:"
  systemd-analyze security --offline=true "$unit" 2>&1 || true
fi

# The installed server, headless on ephemeral ports, answers Players.
: >"$work/ports"  # read below before the server may have opened it
/usr/bin/pelm-server --headless --http-port 0 --tcp-port 0 --udp-port 0 >"$work/ports" 2>"$work/stderr" &
server_pid=$!
port=""
for _ in $(seq 1 200); do
  port="$(awk '$1 == "http-port" { print $2 }' "$work/ports")"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/stderr" >&2; fail "the installed server ended at start-up"; }
  sleep 0.1
done
[ -n "$port" ] || fail "the installed server announced no HTTP port"
answer="$(curl -sS --max-time 30 "http://127.0.0.1:$port/datasnap/rest/TServerMethods1/Players")"
[[ "$answer" == '{"result":['* ]] || fail "Players answered: $answer"
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" -eq 0 ] || fail "the installed server exited with $status on SIGTERM"
say "the installed server answered Players on port $port and stopped cleanly"

# An enabled unit must not leave its link behind once the package is gone.
wants=/etc/systemd/system/multi-user.target.wants/pelm-server.service
systemctl enable pelm-server.service >/dev/null 2>&1 || true
enabled=false
[ -L "$wants" ] && enabled=true

dpkg -r pelm-server >/dev/null
left=()
while read -r path; do
  path="${path#.}"
  [ -z "$path" ] || [ "$path" = /etc/default/pelm-server ] && continue
  if [ -f "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$work/contents"
[ ${#left[@]} -eq 0 ] || fail "dpkg -r left: ${left[*]}"
[ -f /etc/default/pelm-server ] || fail "dpkg -r removed the conffile"
[ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "dpkg -r left $wants"
$enabled && say "dpkg -r also removed the unit's enablement link"
say "dpkg -r left only /etc/default/pelm-server"

dpkg -P pelm-server >/dev/null
[ ! -e /etc/default/pelm-server ] || fail "dpkg -P left /etc/default/pelm-server"
! dpkg-query -W pelm-server >/dev/null 2>&1 || fail "dpkg still knows pelm-server after dpkg -P"
say "dpkg -P removed the conffile"
say "passed"
