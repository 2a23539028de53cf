#!/bin/sh
# Builds tav and opens FILE; with no FILE, a scratch copy of the bundled sample.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/packages.sh"
# shellcheck disable=SC2086
sh "$here/scripts/deps.sh" $BUILD_PACKAGES
cmake -S "$here" -B "$here/build" -DTAV_TESTS=OFF >/dev/null
cmake --build "$here/build" -j "$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tav-sample.XXXXXX")
  cp "$here/sample/sample.bin" "$scratch/sample.bin"
  echo "Opening a scratch copy of the sample: $scratch/sample.bin"
  set -- "$scratch/sample.bin"
fi
exec "$here/build/tav" "$@"
