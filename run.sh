#!/bin/sh
# Builds tav in build/run and opens FILE; with no FILE, a scratch copy of the bundled
# sample. tav's exit status is this script's. build/ itself is left to the README's
# install build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/packages.sh"
. "$here/scripts/jobs.sh"
# shellcheck disable=SC2086
sh "$here/scripts/deps.sh" $BUILD_PACKAGES
build="$here/build/run"
# The first build takes a while on a fresh clone: say so, and let the build show how far
# it has come. The configure step's chatter is left out; its errors still show.
echo "run.sh: building tav in build/run (the first time takes longer)"
cmake -S "$here" -B "$build" -DTAV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(build_jobs)" --target tav
scratch=""
if [ $# -eq 0 ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tav-sample.XXXXXX")
  cp "$here/sample/sample.bin" "$scratch/sample.bin"
  # The last line before the full screen, so it is the one seen again when the terminal
  # gives back its screen at the end; tav's title line shows the path meanwhile.
  echo "run.sh: opening a scratch copy of the sample: $scratch/sample.bin"
  set -- "$scratch/sample.bin"
fi
# The interrupt key reaches this shell as well as tav, which takes it as no command;
# caught here, it cannot end the script while tav runs.
trap : INT
status=0
"$build/tav" "$@" || status=$?
# On a terminal without a screen of its own for tav, the full screen hid the line above.
[ -z "$scratch" ] || echo "run.sh: the scratch copy of the sample is kept: $scratch/sample.bin"
exit "$status"
