#!/usr/bin/env bash
# Sets everything up, builds, and runs the daemon's main job on this machine.
# A stand-in log server (the fake LEA log server of the tests) serves a few
# records of the firewall log and the audit log over a clear connection on
# loopback; the daemon reads both logs from their start, sends each record as
# one syslog line to a UDP port on this machine and, with -v, shows every
# line it sends. The log server then ends both sessions and the daemon ends.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh build/release

daemon=build/release/app/tarnwick2syslog
log_server=build/release/tests/support/fake_log_server
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

cat >"$work/logs.table" <<'TABLE'
log fw.log 1
dict 0 9 1
entry 0 time
entry 1 action
entry 2 orig
entry 3 src
entry 4 dst
entry 5 proto
entry 6 service
entry 7 s_port
entry 8 product
entry 9 rule
entry 10 i/f_name
dict 1 1 0
entry 0 accept
entry 1 drop
record
field 0 13 -1 1704164645
field 1 1 1 0
field 2 8 -1 192.0.2.10
field 3 8 -1 10.0.0.1
field 4 8 -1 10.0.0.2
field 5 7 -1 6
field 6 10 -1 80
field 7 11 -1 34567
field 8 14 -1 gateway
field 9 5 -1 3
field 10 14 -1 eth0
record
field 0 13 -1 1704164646
field 1 1 1 1
field 3 8 -1 198.51.100.9
field 4 8 -1 10.0.0.2
field 5 7 -1 17
field 6 10 -1 53
end
log fw.adtlog 2
dict 0 9 1
entry 0 time
entry 1 action
entry 2 administrator
record
field 0 13 -1 1704164700
field 1 14 -1 Login
field 2 14 -1 admin
end
TABLE

"$log_server" --once --table "$work/logs.table" >"$work/log_server.out" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^port ' "$work/log_server.out" && break
  sleep 0.05
done
port=$(sed -n 's/^port //p' "$work/log_server.out")
if [ -z "$port" ]; then
  echo "demo: the log server did not start"
  exit 1
fi

cat >"$work/tarnwick2syslog.conf" <<CONF
# Log server (LEA, clear connection) and syslog server of this demonstration.
nexal_ip = 127.0.0.1
nexal_port = $port
syslog_ip = 127.0.0.1
syslog_port = 5514
stat_interval = 600
CONF

echo "demo: $daemon -h"
status=0
"$daemon" -h || status=$?
echo "demo: exit status $status (253: help shown)"
echo

echo "demo: log server on 127.0.0.1:$port, syslog lines to UDP 127.0.0.1:5514"
echo "demo: $daemon -v -A -s $work/tarnwick2syslog.conf"
status=0
# The library keeps its files in NEXALDIR; the time stamps are shown in UTC.
NEXALDIR="$work" TZ=UTC "$daemon" -v -A -s "$work/tarnwick2syslog.conf" || status=$?
echo "demo: exit status $status (0: the log server ended both log sessions)"
