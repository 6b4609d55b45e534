#!/usr/bin/env bash
# Sets everything up, builds the two programs it runs, and runs the daemon's
# main job on this machine: a small LEA log server (built on the library's
# own server side) serves a sample of firewall and audit records on
# loopback; rsyslogd listens on a loopback UDP port and stores every message
# it receives in a file; tarnwick2syslog reads both logs from the log server
# and forwards each record as one syslog datagram. The demo shows the lines
# rsyslogd stored, the daemon's statistics line, and how many records were
# served and how many arrived. It ends with status 0 only when every served
# record arrived. The daemon's configuration file stays in build/demo/ for
# the user to read after the run; the demo says which method the connection
# used.
#
# Where rsyslogd is not installed (set-up leaves rsyslog out when another
# system log daemon is installed, since the two packages conflict), a plain
# UDP listener stores the datagrams instead, and the demo says so.
# RSYSLOGD names another rsyslogd binary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# The same tree and flags as the test command, so that it reuses these
# objects.
scripts/build_release.sh tarnwick2syslog lea_log_server

daemon=build/release/app/tarnwick2syslog
log_server=build/release/tools/lea_log_server/lea_log_server
work=$(mktemp -d)
server_pid=
syslog_pid=
cleanup() {
  # A program that ends by the signal leaves the demo's exit status as it was.
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && { wait "$server_pid" 2>/dev/null || true; }
  [ -n "$syslog_pid" ] && kill "$syslog_pid" 2>/dev/null && { wait "$syslog_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a line matching the pattern in the file.
wait_for_line() {
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# A loopback UDP port that no socket uses at the moment, as /proc/net/udp
# lists them.
free_udp_port() {
  local port
  for port in $(shuf -i 20000-60000 -n 50); do
    if ! grep -qi ":$(printf '%04X' "$port") " /proc/net/udp; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# 1. rsyslogd in the foreground with a configuration of its own: every
#    message that arrives on the UDP port is stored unchanged, one a line.
syslog_port=$(free_udp_port)
received="$work/received.log"
rsyslogd=${RSYSLOGD:-/usr/sbin/rsyslogd}
if [ -x "$rsyslogd" ]; then
  receiver=rsyslogd
  mkdir "$work/rsyslog"
  cat >"$work/rsyslog.conf" <<CONF
global(workDirectory="$work/rsyslog")
module(load="imudp")
template(name="raw" type="string" string="%rawmsg%\n")
ruleset(name="forwarded") {
  action(type="omfile" file="$received" template="raw")
}
input(type="imudp" address="127.0.0.1" port="$syslog_port" ruleset="forwarded")
CONF
  "$rsyslogd" -n -f "$work/rsyslog.conf" -i "$work/rsyslogd.pid" >"$work/rsyslogd.out" 2>&1 &
else
  # The same job without rsyslogd: each datagram stored as it came, one a
  # line.
  receiver="a UDP listener"
  echo "demo: $rsyslogd is not installed (set-up does not install rsyslog beside another"
  echo "demo: system log daemon); a plain UDP listener stores the datagrams instead"
  python3 -c '
import socket, sys
listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.bind(("127.0.0.1", int(sys.argv[1])))
with open(sys.argv[2], "ab", buffering=0) as out:
    while True:
        out.write(listener.recv(65535) + b"\n")
' "$syslog_port" "$received" >"$work/listener.out" 2>&1 &
fi
syslog_pid=$!
for _ in $(seq 200); do
  grep -qi "0100007F:$(printf '%04X' "$syslog_port") " /proc/net/udp && break
  sleep 0.05
done

# 2. The log server on a free loopback port. Each session stays open three
#    seconds after the end of its log, so the daemon writes a statistics
#    line (every second here) before the server ends the sessions.
"$log_server" --port 0 --linger 3 --timeout 60 >"$work/log_server.out" 2>&1 &
server_pid=$!
if ! wait_for_line "$work/log_server.out" 'listening on'; then
  echo "demo: the log server did not start:"
  cat "$work/log_server.out"
  exit 1
fi
lea_port=$(sed -n 's/.*listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/log_server.out")

# 3. The daemon, with a configuration file as a user would write it, kept
#    in the build tree after the run (the rest of the run's files go).
mkdir -p build/demo
config="$PWD/build/demo/tarnwick2syslog.conf"
cat >"$config" <<CONF
# Written by scripts/demo.sh for its run (the ports are that run's).
# The log server (LEA, clear connection) and the syslog server. Without
# nexal_auth_port the daemon uses no authentication method (auth_type).
nexal_ip = 127.0.0.1
nexal_port = $lea_port
syslog_ip = 127.0.0.1
syslog_port = $syslog_port
# A statistics line every second.
stat_interval = 1
CONF
export NEXALDIR="$work/nexal"
mkdir "$NEXALDIR"
echo "demo: log server on 127.0.0.1:$lea_port, $receiver on UDP 127.0.0.1:$syslog_port"
echo "demo: method none: a clear LEA connection (the configuration gives nexal_port and no"
echo "demo: nexal_auth_port, so no auth_type applies and no secure channel is used)"
echo "demo: the daemon's configuration: $config (kept after the run)"
echo "demo: $daemon -v -A -s $config"
status=0
"$daemon" -v -A -s "$config" >"$work/daemon.out" 2>&1 || status=$?
wait "$server_pid" || true
server_pid=
echo "demo: tarnwick2syslog exited with status $status"

# 4. What arrived. The receiver writes asynchronously: give it a moment.
served=$(sed -n 's/.*served \([0-9]*\) records.*/\1/p' "$work/log_server.out")
served=${served:-0}
for _ in $(seq 100); do
  [ "$(wc -l <"$received" 2>/dev/null || echo 0)" -ge "$served" ] && break
  sleep 0.05
done
arrived=$(wc -l <"$received" 2>/dev/null || echo 0)

echo
echo "demo: the lines $receiver stored:"
cat "$received" 2>/dev/null || true
echo
echo "demo: the daemon's statistics lines:"
grep '^Posted' "$work/daemon.out" || echo "(none)"
echo
echo "demo: $(grep 'lea_log_server: served [0-9]' "$work/log_server.out" | sed 's/^lea_log_server: //')"
echo "demo: $served records served, $arrived lines arrived at $receiver"

if [ "$status" -ne 0 ] || [ "$served" -eq 0 ] || [ "$arrived" -ne "$served" ]; then
  echo "demo: FAILED; the daemon's output:"
  cat "$work/daemon.out"
  exit 1
fi
