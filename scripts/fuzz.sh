#!/bin/sh
# Builds the libFuzzer targets in fuzz/ with clang and runs each on a scratch copy of its
# seed corpus. Usage: scripts/fuzz.sh [SECONDS]  (the whole budget, split evenly over the
# targets; DEFAULT_BUDGET by default, which test.sh uses). A target runs for its share on a
# core of its own: as many at once as there are cores. Fails on any finding; prints the
# executions of each target and the total.
# The build goes to build/fuzz/ in the sources, or to $FUZZ_BUILD_DIR.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
DEFAULT_BUDGET=60  # seconds for all the targets together
budget=${1:-$DEFAULT_BUDGET}
case $budget in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
. "$here/scripts/packages.sh"
. "$here/scripts/jobs.sh"
# shellcheck disable=SC2086
sh "$here/scripts/deps.sh" $BUILD_PACKAGES $FUZZ_PACKAGES

build=${FUZZ_BUILD_DIR:-$here/build/fuzz}
echo "fuzz: building the targets with clang in $build"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DTAV_FUZZ=ON -DTAV_TESTS=OFF -DTAV_WERROR=ON >/dev/null
cmake --build "$build" -j "$(build_jobs)" --target fuzz_all

targets=""
for source in "$here"/fuzz/fuzz_*.cpp; do
  targets="$targets $(basename "$source" .cpp)"
done
count=$(echo $targets | wc -w)
[ "$count" -gt 0 ] || { echo "no fuzz targets in $here/fuzz" >&2; exit 1; }
per=$((budget / count))
[ "$per" -ge 1 ] || per=1

work=$(mktemp -d "${TMPDIR:-/tmp}/tav-fuzz.XXXXXX")
trap 'rm -rf "$work"; exit 130' INT TERM
failed=""
total=0
summary=""
at_once=$(build_jobs)
echo "== fuzzing $count targets, ${per} s each, $at_once at a time =="
# One target on its seed corpus; its log and its status go to the work folder.
fuzz_target() {
  target=$1
  corpus="$work/corpus/$target"
  mkdir -p "$corpus" "$work/artifacts"
  if [ -d "$here/fuzz/corpus/$target" ]; then
    cp -R "$here/fuzz/corpus/$target/." "$corpus/"
  fi
  status=0
  "$build/fuzz/$target" -max_total_time="$per" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-" "$corpus" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}
started=0
for target in $targets; do
  fuzz_target "$target" &
  started=$((started + 1))
  if [ $((started % at_once)) -eq 0 ]; then wait; fi
done
wait
for target in $targets; do
  log="$work/$target.log"
  if [ "$(cat "$work/$target.status")" -eq 0 ]; then
    result=ok
  else
    result=FAILED
    failed="$failed $target"
    # The check or sanitizer report first, then where libFuzzer put the input.
    grep -E -A 2 'check failed|ERROR: |runtime error' "$log" | head -n 20 || true
    grep -E 'Test unit written to|^Base64: ' "$log" || tail -n 20 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  runs=${runs:-0}
  total=$((total + runs))
  summary="$summary$(printf '%-22s %12s executions  %s' "$target" "$runs" "$result")
"
done
echo "== fuzzing summary =="
printf '%s' "$summary"
printf '%-22s %12s executions\n' total "$total"
if [ -n "$failed" ]; then
  echo "Findings in:$failed; the logs and the inputs that failed are kept in $work" >&2
  echo "Run one input again with: $build/fuzz/TARGET $work/artifacts/FILE" >&2
  exit 1
fi
rm -rf "$work"
