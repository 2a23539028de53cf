#!/bin/sh
# Checks that tav installs and packages itself: a fresh build in a temporary folder,
# `cmake --install` to a prefix and under DESTDIR, and `cpack -G DEB` with the package's
# fields and contents read back by dpkg-deb. Nothing is installed on the machine.
# Needs the Debian packages cmake, make, g++, libncurses-dev and dpkg (dpkg-deb), and
# dpkg-dev for the Depends line that dpkg-shlibdeps works out.
# The checks run small sh -c scripts that take their values as arguments, so their
# single quotes are meant.
# shellcheck disable=SC2016
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

for tool in cmake cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check-install: $tool is missing" >&2
    exit 1
  fi
done
if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  echo "check-install: dpkg-shlibdeps (dpkg-dev) is missing: the package's Depends line is the fixed one"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tav-install.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
build="$work/build"
log="$work/log"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "check-install: ok: $1"; }
fail() { failed=$((failed + 1)); echo "check-install: FAILED: $1" >&2; }
# check DESCRIPTION COMMAND...: runs the command quietly and counts the outcome.
check() {
  what=$1; shift
  if "$@" >"$log" 2>&1; then pass "$what"; else fail "$what"; sed 's/^/    /' "$log" >&2; fi
}
# The steps that the later checks stand on: a failure here ends the run.
step() {
  what=$1; shift
  if "$@" >"$log" 2>&1; then
    pass "$what"
  else
    fail "$what"; sed 's/^/    /' "$log" >&2
    echo "check-install: $passed passed, $failed failed"
    exit 1
  fi
}

# The installed program answers like the built one: the usage line and status 1.
usage_ok() {
  out=$("$1" 2>&1) && return 1
  [ "$out" = "Usage: $1 filename" ]
}
same_file() { cmp -s "$1" "$2"; }
is_program() { [ -f "$1" ] && [ -x "$1" ]; }
absent() { [ ! -e "$1" ]; }

version=$(sed -n 's/^project(tav VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ -n "$version" ] || { echo "check-install: no version in CMakeLists.txt" >&2; exit 1; }

# The prefix lies in the temporary folder too, so that a DESTDIR that is not honoured
# shows as files there and not on the machine.
prefix="$work/prefix"
step "configure a fresh build" \
  cmake -S "$here" -B "$build" -DTAV_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
step "build" cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

# cmake --install with --prefix.
to="$work/to"
step "cmake --install --prefix" cmake --install "$build" --prefix "$to"
check "prefix: bin/tav is an executable" is_program "$to/bin/tav"
check "prefix: share/man/man1/tav.1 is doc/tav.1" same_file "$to/share/man/man1/tav.1" "$here/doc/tav.1"
check "prefix: bin/tav prints the usage line" usage_ok "$to/bin/tav"

# DESTDIR puts the configured prefix under it and nothing at the prefix itself.
stage="$work/stage"
step "DESTDIR=... cmake --install" env DESTDIR="$stage" cmake --install "$build"
check "DESTDIR: bin/tav under DESTDIR" is_program "$stage$prefix/bin/tav"
check "DESTDIR: share/man/man1/tav.1 under DESTDIR" same_file "$stage$prefix/share/man/man1/tav.1" "$here/doc/tav.1"
check "DESTDIR: nothing installed at the bare prefix" absent "$prefix"

# The Debian package.
step "cpack -G DEB" sh -c 'cd "$1" && cpack -G DEB' sh "$build"
deb=""
for f in "$build"/tav_*.deb; do [ -f "$f" ] && deb=$f && break; done
[ -n "$deb" ] || { fail "a tav_*.deb in the build folder"; echo "check-install: $passed passed, $failed failed"; exit 1; }
pass "package file $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
field_is() { [ "$(field "$1")" = "$2" ]; }
check "deb: Package is tav" field_is Package tav
check "deb: Version is $version" field_is Version "$version"
check "deb: Section is editors" field_is Section editors
check "deb: Maintainer is set" sh -c '[ -n "$1" ]' sh "$(field Maintainer)"
# A summary on the first line and a long description below it.
check "deb: Description has a summary and a long text" \
  sh -c '[ "$(printf "%s\n" "$1" | sed -n "1p")" != "" ] && [ "$(printf "%s\n" "$1" | wc -l)" -ge 2 ]' \
  sh "$(field Description)"

# Depends names the package of every ncurses library the program is linked with.
depends=$(field Depends)
echo "check-install: Depends: $depends"
ncurses_libs=$(ldd "$build/tav" | awk '/lib(ncurses|tinfo)/ { print $3 }')
check "deb: the program links an ncurses library" sh -c '[ -n "$1" ]' sh "$ncurses_libs"
for lib in $ncurses_libs; do
  pkg=""
  for path in "$lib" "$(readlink -f "$lib")" "/usr$lib" "${lib#/usr}"; do
    pkg=$(dpkg -S "$path" 2>/dev/null | sed -n '1s/[:,].*//p') && [ -n "$pkg" ] && break
  done
  # Without dpkg's record of the library the name tells the package: libncurses.so.6 is in libncurses6.
  [ -n "$pkg" ] || pkg=$(basename "$lib" | sed 's/\.so\.\([0-9]*\).*/\1/')
  check "deb: Depends names $pkg (for $(basename "$lib"))" \
    sh -c 'printf "%s\n" "$1" | tr "," "\n" | sed "s/^ *//; s/[ (].*//" | grep -qx "$2"' sh "$depends" "$pkg"
done

# Contents: the program and the manual page under /usr, and no other file.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }')
echo "check-install: package files: $(printf "%s\n" "$contents" | tr "\n" " ")"
check "deb: holds ./usr/bin/tav" sh -c 'printf "%s\n" "$1" | grep -qx "./usr/bin/tav"' sh "$contents"
check "deb: holds ./usr/share/man/man1/tav.1" \
  sh -c 'printf "%s\n" "$1" | grep -Eqx "./usr/share/man/man1/tav\.1(\.gz)?"' sh "$contents"
check "deb: holds no other file" \
  sh -c '[ "$(printf "%s\n" "$1" | grep -Evx "./usr/bin/tav|./usr/share/man/man1/tav\.1(\.gz)?" | wc -l)" -eq 0 ]' \
  sh "$contents"

# The packaged program, unpacked beside the rest, runs.
unpacked="$work/unpacked"
step "dpkg-deb -x" dpkg-deb -x "$deb" "$unpacked"
check "deb: the packaged tav prints the usage line" usage_ok "$unpacked/usr/bin/tav"

echo "check-install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
