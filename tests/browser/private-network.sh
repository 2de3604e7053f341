#!/bin/sh
# Runs a command in a network namespace of its own when one can be made
# (root), with two more addresses on its loopback device that are not
# loopback addresses: clients from elsewhere, for the per-address limits,
# with no traffic leaving the namespace. They are passed on as PELM_CLIENT_A
# and PELM_CLIENT_B. Where no namespace can be made, the command runs here
# without them.
set -eu
if [ -z "${PELM_PRIVATE_NETWORK:-}" ] && unshare --net true 2>/dev/null; then
  PELM_PRIVATE_NETWORK=1 exec unshare --net "$0" "$@"
fi
if [ -n "${PELM_PRIVATE_NETWORK:-}" ]; then
  ip link set lo up
  ip addr add 192.0.2.10/32 dev lo
  ip addr add 192.0.2.11/32 dev lo
  export PELM_CLIENT_A=192.0.2.10 PELM_CLIENT_B=192.0.2.11
fi
exec "$@"
