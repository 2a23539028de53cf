#!/bin/sh
# Builds tav and opens FILE; with no FILE, a scratch copy of the bundled sample.
# tav's exit status is this script's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/packages.sh"
# shellcheck disable=SC2086
sh "$here/scripts/deps.sh" $BUILD_PACKAGES
cmake -S "$here" -B "$here/build" -DTAV_TESTS=OFF >/dev/null
cmake --build "$here/build" -j "$(nproc)" >/dev/null
scratch=""
if [ $# -eq 0 ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tav-sample.XXXXXX")
  cp "$here/sample/sample.bin" "$scratch/sample.bin"
  echo "Opening a scratch copy of the sample: $scratch/sample.bin"
  set -- "$scratch/sample.bin"
fi
# The interrupt key reaches this shell as well as tav, which takes it as no command;
# caught here, it cannot end the script while tav runs.
trap : INT
status=0
"$here/build/tav" "$@" || status=$?
# The full screen hid the line above; say again where the copy is.
[ -z "$scratch" ] || echo "The scratch copy of the sample is kept: $scratch/sample.bin"
exit "$status"
