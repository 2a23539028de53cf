#!/bin/sh
# Checks scripts/deps.sh against a dpkg database of its own, in a temporary folder, with
# apt-get and id replaced by stand-ins that record how they were called: nothing is
# installed on the machine and the machine's dpkg is not touched.
# A package with a trigger interest is installed into the private root with dpkg, then
# its trigger is activated, so dpkg itself puts it into "triggers-pending".
# Needs dpkg (dpkg, dpkg-deb, dpkg-trigger, dpkg-query), present on every Debian system.
# The stand-ins are written with their own $ signs, so the single quotes are meant.
# shellcheck disable=SC2016
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tav-deps-check.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
log="$work/log"
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "check-deps: ok: $1"; }
fail() { failed=$((failed + 1)); echo "check-deps: FAILED: $1" >&2; [ ! -s "$log" ] || sed 's/^/    /' "$log" >&2; }

# The private root and its database.
root="$work/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$work/pkg/DEBIAN" "$work/bin"
: >"$admin/status"
cat >"$work/pkg/DEBIAN/control" <<'EOF'
Package: tav-trigger-probe
Version: 1
Architecture: all
Maintainer: TAV developers <tav@example.org>
Description: a package whose trigger waits, for the check of deps.sh
EOF
echo "interest-noawait tav-probe-trigger" >"$work/pkg/DEBIAN/triggers"
if ! { dpkg-deb --build "$work/pkg" "$work/probe.deb" &&
       dpkg --root="$root" --force-script-chrootless --force-not-root -i "$work/probe.deb" &&
       dpkg-trigger --admindir="$admin" --no-await tav-probe-trigger; } >"$log" 2>&1; then
  fail "a package in triggers-pending made with dpkg"
  exit 1
fi
state=$(DPKG_ADMINDIR="$admin" dpkg-query -W -f='${Status}' tav-trigger-probe)
if [ "$state" = "install ok triggers-pending" ]; then
  pass "dpkg reports the probe as \"$state\""
else
  : >"$log"; fail "the probe is \"$state\", not in triggers-pending"; exit 1
fi

# Stand-ins: id says root, apt-get writes its arguments to calls and fails an update
# with the message of a held lock as long as the file lock_failures counts down.
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
echo 0
EOF
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$work/calls"
n=\$(cat "$work/lock_failures" 2>/dev/null || echo 0)
case "\$*" in
  *update*)
    if [ "\$n" -gt 0 ]; then
      echo \$((n - 1)) >"$work/lock_failures"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
      exit 100
    fi ;;
esac
exit 0
EOF
chmod +x "$work/bin/id" "$work/bin/apt-get"

# run_deps LOCK_FAILURES WAIT PACKAGE...: deps.sh on the private database; its status.
run_deps() {
  echo "$1" >"$work/lock_failures"
  wait=$2; shift 2
  : >"$work/calls"
  status=0
  PATH="$work/bin:$PATH" DPKG_ADMINDIR="$admin" TAV_APT_WAIT="$wait" \
    sh "$here/scripts/deps.sh" "$@" >"$log" 2>&1 || status=$?
  return 0
}
calls() { cat "$work/calls"; }

run_deps 0 300 tav-trigger-probe
if [ "$status" -eq 0 ] && [ ! -s "$work/calls" ]; then
  pass "a package in triggers-pending counts as present: no apt-get"
else
  fail "a package in triggers-pending counts as present (status $status, apt-get: $(calls))"
fi

run_deps 0 300 tav-trigger-probe tav-no-such-package
if [ "$status" -eq 0 ] &&
   grep -qx -- "-o DPkg::Lock::Timeout=300 update -qq" "$work/calls" &&
   grep -qx -- "-o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends tav-no-such-package" "$work/calls"; then
  pass "only the missing package is installed, both apt-get calls wait for the lock"
else
  fail "only the missing package is installed, both apt-get calls wait for the lock (status $status, apt-get: $(calls))"
fi

run_deps 1 300 tav-no-such-package
if [ "$status" -eq 0 ] && [ "$(grep -c update "$work/calls")" -eq 2 ] && grep -q install "$work/calls"; then
  pass "a held lock of the package lists is waited for"
else
  fail "a held lock of the package lists is waited for (status $status, apt-get: $(calls))"
fi

run_deps 1 0 tav-no-such-package
if [ "$status" -ne 0 ] && ! grep -q install "$work/calls" && grep -q "Could not get lock" "$log"; then
  pass "a lock held past the wait ends the run with apt-get's message"
else
  fail "a lock held past the wait ends the run with apt-get's message (status $status, apt-get: $(calls))"
fi

: >"$log"
echo "check-deps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
