#!/bin/sh
# Static analysis of src/: clang-tidy with the checks in .clang-tidy, then cppcheck.
# Fails on any finding of either. The compile commands come from a build directory
# configured here: build/lint/ in the sources, or $LINT_BUILD_DIR.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/packages.sh"
# shellcheck disable=SC2086
sh "$here/scripts/deps.sh" $BUILD_PACKAGES $LINT_PACKAGES

build=${LINT_BUILD_DIR:-$here/build/lint}
cmake -S "$here" -B "$build" -DTAV_TESTS=OFF -DTAV_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
log=$(mktemp "${TMPDIR:-/tmp}/tav-lint.XXXXXX")
trap 'rm -f "$log" "$log.colour"' EXIT
status=0

# The rooms' floors: the terminal code is the ground floor and knows nothing of the
# program above it; the shell is the top floor, which no other room uses.
echo "== the rooms' includes =="
rooms=0
if grep -n '#include "\(page\|edit\|search\|shell\)/' -r "$here/src/terminal"; then
  echo "lint: src/terminal/ includes a header of another room" >&2
  rooms=1
fi
if grep -n '#include "shell/' -r "$here/src/page" "$here/src/edit" "$here/src/search" "$here/src/terminal"; then
  echo "lint: a room below src/shell/ includes a header of it" >&2
  rooms=1
fi
if [ "$rooms" -ne 0 ]; then
  status=1
else
  echo "rooms: terminal/ includes no other room, and nothing below shell/ includes it"
fi

. "$here/scripts/jobs.sh"
count=$(find "$here/src" -name '*.cpp' | wc -l)
echo "== clang-tidy: $count files of src/, $(build_jobs) at a time =="
# run-clang-tidy takes the files of the compile commands whose path matches: those of src/.
src_pattern="^$(printf '%s' "$here/src/" | sed 's/[].[^$*+?(){}|\\]/\\&/g').*\\.cpp$"
tidy=0
run-clang-tidy -clang-tidy-binary "$(command -v clang-tidy)" -p "$build" -quiet -j "$(build_jobs)" \
  "$src_pattern" >"$log.colour" 2>&1 || tidy=1
# run-clang-tidy has clang-tidy colour its findings, which a log does not want.
sed "s/$(printf '\033')\[[0-9;]*m//g" "$log.colour" >"$log"
rm -f "$log.colour"
# It prints each file's command line before what was found in it: the file's name is kept
# of it. The counts of warnings from system headers, all suppressed, are only noise.
sed -n 's|^[^ ]*clang-tidy .* \([^ ]*\.cpp\)$|clang-tidy: \1|p' "$log" | sed "s|$here/||"
grep -v -e '^[^ ]*clang-tidy .*\.cpp$' -e '^[0-9]* warnings\{0,1\} generated\.$' "$log" || true
if [ "$tidy" -ne 0 ]; then
  echo "clang-tidy: findings" >&2
  status=1
else
  echo "clang-tidy: no findings"
fi

echo "== cppcheck =="
if cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
     --std=c++20 --language=c++ --quiet -I "$here/src" "$here/src"; then
  echo "cppcheck: no findings"
else
  echo "cppcheck: findings" >&2
  status=1
fi
exit "$status"
