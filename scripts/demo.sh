#!/usr/bin/env bash
# Sets everything up, builds, and runs the daemon's main job on this machine.
# Until the session and LEA layers are linked in, the daemon reads its
# options and configuration, opens its syslog destination, shows the
# configuration it would run with, and stops where it would create the
# library environment.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh build/release

daemon=build/release/app/tarnwick2syslog
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/tarnwick2syslog.conf" <<'CONF'
# Log server (LEA) and syslog server of this demonstration.
nexal_ip = 192.0.2.1
nexal_port = 18184
syslog_ip = 127.0.0.1
syslog_port = 514
auth_type = sslca
stat_interval = 600
CONF

echo "demo: $daemon -h"
status=0
"$daemon" -h || status=$?
echo "demo: exit status $status (253: help shown)"
echo

echo "demo: $daemon -v -s $work/tarnwick2syslog.conf"
status=0
"$daemon" -v -s "$work/tarnwick2syslog.conf" || status=$?
echo "demo: exit status $status"
if [ "$status" -eq 252 ]; then
  echo "demo: the Nexal session and LEA layers are not linked into the daemon yet, so it stops"
  echo "demo: where it would create the library environment (exit status 252, library failure)."
fi
