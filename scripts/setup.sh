#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need,
# when any of them is missing. Run as root.
#
# It never removes, replaces, enables or starts a system service:
# - rsyslog, the syslog receiver of the demo and of the end-to-end tests,
#   is left out when another system log daemon is installed, since the two
#   packages conflict; the demo then stores the datagrams with a plain UDP
#   listener, and the test command skips the tests that need rsyslogd;
# - an install that would remove any package is refused before it starts;
# - while the packages install, a policy-rc.d tells their scripts not to
#   start any service, and a service they enable is disabled again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl
  python3 python3-pycryptodome
  groff-base
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if ! installed rsyslog; then
  # Every log daemon package provides system-log-daemon and conflicts with
  # the others.
  log_daemons=$(dpkg-query -W -f='${Status}|${Package}|${Provides}\n' 2>/dev/null |
    awk -F'|' '$1 ~ /ok installed/ && $3 ~ /(^|[ ,])system-log-daemon([ ,(]|$)/ {print $2}' | xargs)
  if [ -n "$log_daemons" ]; then
    echo "setup: rsyslog is left out: it conflicts with this host's system log daemon ($log_daemons)."
    echo "setup: the demo uses a plain UDP listener instead of rsyslogd, and the test command"
    echo "setup: skips the end-to-end tests that need rsyslogd."
  else
    missing+=(rsyslog)
  fi
fi

[ "${#missing[@]}" -gt 0 ] || exit 0

echo "setup: installing ${missing[*]}"
apt-get update

# What apt would do, first: an install that removes a package (a
# conflicting one, say) is not made.
removed=$(apt-get -s install --no-install-recommends "${missing[@]}" | sed -n 's/^Remv \([^ ]*\).*/\1/p' | xargs)
if [ -n "$removed" ]; then
  echo "setup: installing ${missing[*]} would remove $removed; nothing installed."
  echo "setup: install what is missing by hand, keeping what this host runs."
  exit 1
fi

# The services that start at boot: systemd units, and init scripts by their
# start links.
enabled_services() {
  if command -v systemctl >/dev/null; then
    systemctl list-unit-files --state=enabled --no-legend 2>/dev/null | awk '{print "unit " $1}'
  fi
  find /etc/rc[0-6S].d -name 'S[0-9][0-9]*' -printf 'script %f\n' 2>/dev/null | sed 's/^script S[0-9][0-9]/script /'
}

# policy-rc.d answers 101 ("not allowed") to every request of a package
# script to start, stop or restart a service; it stands only while the
# packages install, and a policy the host has is put back afterwards.
policy=/usr/sbin/policy-rc.d
saved_policy=
if [ -e "$policy" ]; then
  saved_policy=$(mktemp /usr/sbin/policy-rc.d.saved.XXXXXX)
  cp -p "$policy" "$saved_policy"
fi
restore_policy() {
  if [ -n "$saved_policy" ]; then
    mv -f "$saved_policy" "$policy"
  else
    rm -f "$policy"
  fi
}
trap restore_policy EXIT
printf '#!/bin/sh\n# Written by the set-up of tarnwick2syslog while it installs packages.\nexit 101\n' >"$policy"
chmod 755 "$policy"

before=$(enabled_services | sort -u)
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
# What the install enabled is disabled again: the host's boot stays as it was.
comm -13 <(echo "$before") <(enabled_services | sort -u) | while read -r kind name; do
  echo "setup: disabling $name, which the install enabled"
  case "$kind" in
    unit) systemctl disable "$name" ;;
    script) update-rc.d "$name" disable ;;
  esac
done
