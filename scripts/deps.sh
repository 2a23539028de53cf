#!/bin/sh
# Installs the Debian packages named on the command line that are missing:
# with apt-get when run as root, otherwise it prints the line to run.
# Another apt or dpkg at work (an unattended upgrade on a fresh machine) is waited for,
# up to $TAV_APT_WAIT seconds (300 by default), rather than taken for a failure.
set -eu
wait_seconds=${TAV_APT_WAIT:-300}

# A package is there when dpkg has its files unpacked and configured: "installed", and
# also while a trigger of it waits to run ("triggers-pending", "triggers-awaited"), as
# after another installation that was cut short or is still busy. Every architecture
# of a multi-arch package counts.
present() {
  dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null |
    grep -Eqx 'installed|triggers-pending|triggers-awaited'
}

missing=""
for pkg in "$@"; do
  present "$pkg" || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:"
  echo "  sudo apt-get install$missing"
  exit 1
fi

echo "Installing:$missing"
echo "(apt-get updates the package lists first, then installs; this can take a few minutes)"
export DEBIAN_FRONTEND=noninteractive
# apt-get waits for dpkg's lock by itself, but not for the lock of the package lists
# that "update" takes: that one is tried again every few seconds.
log=$(mktemp "${TMPDIR:-/tmp}/tav-deps.XXXXXX")
trap 'rm -f "$log"' EXIT
waited=0
until apt-get -o DPkg::Lock::Timeout="$wait_seconds" update -qq 2>"$log"; do
  if ! grep -q 'Could not get lock' "$log" || [ "$waited" -ge "$wait_seconds" ]; then
    cat "$log" >&2
    exit 1
  fi
  [ "$waited" -eq 0 ] && echo "Waiting for another apt to let go of the package lists..."
  sleep 5
  waited=$((waited + 5))
done
cat "$log" >&2
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout="$wait_seconds" install -y -qq --no-install-recommends $missing
