#!/bin/sh
# Checks that tav builds, installs and packages itself as others will do it, all in a
# temporary folder; nothing is installed on the machine.
# - LICENSE is there, and the package's copyright file carries its terms.
# - A build configured with the defaults, as a user's or a packager's, does not turn
#   warnings into errors; so does the README's `cmake -S . -B build` in a copy of the
#   sources whose build/ holds a folder of the checks, as test.sh leaves it.
# - `cmake --install` to a prefix and under DESTDIR: the program, the manual page and the
#   changelog compressed with gzip -9n, the copyright file.
# - `cpack -G DEB`: the package's fields and contents read back by dpkg-deb, and lintian
#   with no error and no warning.
# - Other build types with the tests, warnings as errors: Release (-O3, where the
#   optimiser's warnings show) and MinSizeRel with g++. With --all-builds, all four types
#   with both compilers. With --no-builds, none: test.sh makes every build it checks
#   itself (RelWithDebInfo, Debug, Release and MinSizeRel with g++, Release with clang++),
#   so that each one's tests run while the next one builds.
# Needs the Debian packages cmake, make, g++, libncurses-dev, dpkg (dpkg-deb), lintian,
# the test packages for the builds with tests, clang for --all-builds, and dpkg-dev for
# the Depends line that dpkg-shlibdeps works out.
# The checks run small sh -c scripts that take their values as arguments, so their
# single quotes are meant.
# shellcheck disable=SC2016
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
all_builds=0
typed_builds=1
case ${1:-} in
  "") ;;
  --all-builds) all_builds=1 ;;
  --no-builds) typed_builds=0 ;;
  *) echo "usage: $0 [--all-builds | --no-builds]" >&2; exit 2 ;;
esac
. "$here/scripts/jobs.sh"
jobs=$(build_jobs)
tests=$(test_jobs)

for tool in cmake cpack ctest dpkg-deb gzip lintian; do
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
# Said before a step that takes a while, so that the terminal is never silent for long.
starting() { echo "check-install: $1 ..."; }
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

# The installed program answers like the built one: the usage line, the line that points
# to --help and status 1, and the version of the project.
usage_ok() {
  out=$("$1" 2>&1) && return 1
  [ "$out" = "Usage: $1 filename
Try '$1 --help' for more information." ]
}
version_ok() { [ "$("$1" --version)" = "tav $version" ]; }
is_program() { [ -f "$1" ] && [ -x "$1" ]; }
absent() { [ ! -e "$1" ]; }
# The manual page as gzip -9n makes it from doc/tav.1: best compression, and no name and
# no time stamp in the header, so the bytes are the same on every build.
man_page_ok() { gzip -9nc "$here/doc/tav.1" | cmp -s - "$1"; }
# The terms of the licence in the machine-readable copyright file, as LICENSE has them.
license_terms() { sed -n '/^Permission is hereby granted/,$p' "$here/LICENSE"; }
copyright_terms() { sed -n '/^License: MIT$/,$p' "$1" | sed '1d; s/^ //; s/^\.$//'; }
copyright_ok() {
  [ "$(sed -n 1p "$1")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] &&
    grep -qx "Copyright: $holder" "$1" &&
    [ "$(copyright_terms "$1")" = "$(license_terms)" ]
}
# The newest entry of the changelog is this version.
changelog_ok() { gzip -dc "$1" | sed -n '1p' | grep -q "^tav ($version) "; }

version=$(sed -n 's/^project(tav VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ -n "$version" ] || { echo "check-install: no version in CMakeLists.txt" >&2; exit 1; }

# The licence.
license="$here/LICENSE"
holder=$(sed -n 's/^Copyright (c) //p' "$license" 2>/dev/null)
check "LICENSE is the MIT licence of the TAV developers" \
  sh -c '[ "$(sed -n 1p "$1")" = "MIT License" ] && [ "${2#[0-9]* }" = "the TAV developers" ]' sh "$license" "$holder"
check "the manual page is of version $version" grep -q "^\.TH TAV 1 .* \"TAV $version\"" "$here/doc/tav.1"

# The prefix lies in the temporary folder too, so that a DESTDIR that is not honoured
# shows as files there and not on the machine.
prefix="$work/prefix"
step "configure a fresh build with the defaults" \
  cmake -S "$here" -B "$build" -DTAV_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
# A newer compiler may warn where this one does not: that must not stop anyone's build.
check "the default build warns but does not stop on a warning" \
  sh -c 'grep -q -- "-Wall" "$1" && ! grep -q -- "-Werror" "$1"' sh "$build/compile_commands.json"
starting "building with the defaults"
step "build" cmake --build "$build" -j "$jobs"

# The README's install build goes to build/ of the sources, where the checks keep their
# own folders (build/test-gcc, ...). In a copy of the sources with one of them configured
# as test.sh does it, the README's first command must still give a build with the
# defaults, and leave the folder inside alone.
copy="$work/sources"
copy_sources() {
  mkdir -p "$copy" &&
    tar -C "$here" --exclude=./.git --exclude=./build --exclude='./build-*' -cf "$work/sources.tar" . &&
    tar -C "$copy" -xf "$work/sources.tar"
}
check "README's Install section configures with cmake -S . -B build" grep -q '^cmake -S \. -B build ' "$here/README.md"
step "a copy of the sources" copy_sources
starting "configuring build/test-gcc in the copy, then the README's cmake -S . -B build"
step "the copy's build/test-gcc, warnings as errors" \
  cmake -S "$copy" -B "$copy/build/test-gcc" -DTAV_TESTS=ON -DTAV_WERROR=ON
step "the README's cmake -S . -B build in the copy" sh -c 'cd "$1" && cmake -S . -B build' sh "$copy"
check "the README's build has TAV_WERROR:BOOL=OFF" grep -qx 'TAV_WERROR:BOOL=OFF' "$copy/build/CMakeCache.txt"
check "the README's build has TAV_TESTS:BOOL=OFF, so it needs only the build packages" \
  grep -qx 'TAV_TESTS:BOOL=OFF' "$copy/build/CMakeCache.txt"
check "the README's build leaves build/test-gcc as it was" \
  grep -qx 'TAV_WERROR:BOOL=ON' "$copy/build/test-gcc/CMakeCache.txt"
rm -rf "$copy" "$work/sources.tar"

doc=share/doc/tav
# cmake --install with --prefix.
to="$work/to"
step "cmake --install --prefix" cmake --install "$build" --prefix "$to"
check "prefix: bin/tav is an executable" is_program "$to/bin/tav"
check "prefix: share/man/man1/tav.1.gz is doc/tav.1 by gzip -9n" man_page_ok "$to/share/man/man1/tav.1.gz"
check "prefix: $doc/copyright is machine-readable and holds LICENSE" copyright_ok "$to/$doc/copyright"
check "prefix: $doc/changelog.gz begins with $version" changelog_ok "$to/$doc/changelog.gz"
check "prefix: bin/tav prints the usage line" usage_ok "$to/bin/tav"
check "prefix: bin/tav --version is tav $version" version_ok "$to/bin/tav"

# DESTDIR puts the configured prefix under it and nothing at the prefix itself.
stage="$work/stage"
step "DESTDIR=... cmake --install" env DESTDIR="$stage" cmake --install "$build"
check "DESTDIR: bin/tav under DESTDIR" is_program "$stage$prefix/bin/tav"
check "DESTDIR: share/man/man1/tav.1.gz under DESTDIR" man_page_ok "$stage$prefix/share/man/man1/tav.1.gz"
check "DESTDIR: $doc/copyright under DESTDIR" copyright_ok "$stage$prefix/$doc/copyright"
check "DESTDIR: nothing installed at the bare prefix" absent "$prefix"

# The Debian package.
starting "making the Debian package"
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
check "deb: Priority is optional" field_is Priority optional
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

# Contents: the program, the manual page, the copyright file and the changelog under
# /usr, and no other file.
packaged="./usr/bin/tav
./usr/share/doc/tav/changelog.gz
./usr/share/doc/tav/copyright
./usr/share/man/man1/tav.1.gz"
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
echo "check-install: package files: $(printf "%s\n" "$contents" | tr "\n" " ")"
check "deb: holds the program, the manual page, copyright and changelog.gz, no other file" \
  sh -c '[ "$1" = "$2" ]' sh "$contents" "$packaged"

# The packaged files, unpacked beside the rest.
unpacked="$work/unpacked"
step "dpkg-deb -x" dpkg-deb -x "$deb" "$unpacked"
check "deb: the packaged tav prints the usage line" usage_ok "$unpacked/usr/bin/tav"
check "deb: the packaged tav --version is tav $version" version_ok "$unpacked/usr/bin/tav"
check "deb: the manual page is doc/tav.1 by gzip -9n" man_page_ok "$unpacked/usr/share/man/man1/tav.1.gz"
check "deb: the copyright file holds LICENSE" copyright_ok "$unpacked/usr/share/doc/tav/copyright"
check "deb: the changelog begins with $version" changelog_ok "$unpacked/usr/share/doc/tav/changelog.gz"

# lintian: informational tags are shown, an error or a warning fails. It says that it
# would rather not run as root, which is only noise here.
lintian_out="$work/lintian"
starting "lintian on $(basename "$deb")"
if lintian --display-info --fail-on error,warning "$deb" >"$lintian_out" 2>&1; then
  pass "lintian: no error and no warning"
else
  fail "lintian: errors or warnings"
fi
grep -v '^running with root privileges is not recommended!$' "$lintian_out" | sed 's/^/    lintian: /' || true

# Other build types, each from scratch with the tests and warnings as errors.
typed_build() {
  cc=$1; cxx=$2; type=$3
  dir="$work/build-$cc-$type"
  start=$(date +%s)
  starting "$cxx $type: building with the tests, warnings as errors, then every test"
  if CC=$cc CXX=$cxx cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE="$type" \
       -DTAV_TESTS=ON -DTAV_WERROR=ON >"$log" 2>&1 &&
     cmake --build "$dir" -j "$jobs" >>"$log" 2>&1 &&
     ctest --test-dir "$dir" -j "$tests" --output-on-failure >>"$log" 2>&1; then
    pass "$cxx $type: built with warnings as errors, every test passed ($(($(date +%s) - start)) s)"
  else
    fail "$cxx $type: build or tests ($(($(date +%s) - start)) s)"
    grep -E -B 2 -A 12 'error|Failure|FAILED|tests failed' "$log" | head -n 80 | sed 's/^/    /' >&2
  fi
  rm -rf "$dir"
}
if [ "$all_builds" -eq 1 ]; then
  for compiler in "gcc g++" "clang clang++"; do
    for type in Release MinSizeRel RelWithDebInfo Debug; do
      # shellcheck disable=SC2086
      typed_build $compiler "$type"
    done
  done
elif [ "$typed_builds" -eq 1 ]; then
  typed_build gcc g++ Release
  typed_build gcc g++ MinSizeRel
fi

echo "check-install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
