#!/bin/sh
# Installs what the build and the tests need, builds, runs every test, then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test again.
# After that: the fuzz targets for a bounded time, the lint pass, the man page, the
# dependency script and the install checks. Every build here treats warnings as errors. Any failure stops it with
# a non-zero status.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/packages.sh"
# shellcheck disable=SC2086
sh "$here/scripts/deps.sh" $BUILD_PACKAGES $TEST_PACKAGES $FUZZ_PACKAGES $LINT_PACKAGES $INSTALL_PACKAGES
jobs=$(nproc)

run_suite() {
  dir=$1; shift
  cmake -S "$here" -B "$dir" -DTAV_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== plain build =="
run_suite "$here/build" -DTAV_TESTS=ON -DTAV_SANITIZE=OFF
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build =="
run_suite "$here/build-asan" -DTAV_TESTS=ON -DTAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== fuzz targets =="
sh "$here/scripts/fuzz.sh" 60
echo "== lint =="
sh "$here/scripts/lint.sh"
echo "== man page =="
sh "$here/scripts/check-man.sh"
echo "== dependency script =="
sh "$here/scripts/check-deps.sh"
echo "== install and package =="
sh "$here/scripts/check-install.sh"
echo "== all checks passed =="
