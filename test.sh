#!/bin/sh
# Installs what the build and the tests need, runs the fuzz targets for a bounded time,
# then builds the program with every test five ways and runs every test of each: g++
# RelWithDebInfo, g++ Debug with AddressSanitizer and UndefinedBehaviorSanitizer, clang++
# Release, g++ Release and g++ MinSizeRel. After those: the lint pass, the man page and the
# install checks, and all along the dependency script's check. Every build here treats
# warnings as errors. Any failure stops it with a non-zero status; the time of each stage
# is printed at the end.
#
# The tests mostly wait for the program (its answers, the message row's pause, the key
# streams) and hardly use the processor, so each build's tests run in the background while
# the next build compiles, and so does the dependency script's check, which mostly waits
# too. What only needs the processor (the builds, the lint pass) runs at a lower priority
# than the tests, so that their waits stay what they are on a quiet machine; the fuzz
# targets come first, before any test runs beside them, so that each has a core to itself
# for its seconds. A test run's output goes to ctest.log in its build folder; it is shown
# when a test fails, and the summary when all pass.
#
# Its builds go to folders under build/ (build/test-gcc, build/test-asan, ...); build/
# itself is left to the README's install build, which must come out with the defaults.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/packages.sh"
. "$here/scripts/jobs.sh"
# shellcheck disable=SC2086
sh "$here/scripts/deps.sh" $BUILD_PACKAGES $TEST_PACKAGES $FUZZ_PACKAGES $LINT_PACKAGES $INSTALL_PACKAGES
jobs=$(build_jobs)
tests=$(test_jobs)

# Work that only needs the processor.
busy() {
  nice -n 10 "$@"
}

# The table printed at the end: a row a stage, in the order they started.
rows=0
new_row() {
  rows=$((rows + 1))
  eval "row_name_$rows=\$1 row_time_$rows="
}
set_row() {
  eval "row_time_$1=\$2"
}
print_rows() {
  row=1
  while [ "$row" -le "$rows" ]; do
    eval "printf '%-52s %s\n' \"\$row_name_$row\" \"\$row_time_$row\""
    row=$((row + 1))
  done
}

# The stages that run in the background, each in a process group of its own, so that a
# failure elsewhere can end it with everything it started. By number: its name, its log,
# its process, when it started, its row in the table, the seconds its stage took before
# it (a build's), and whether it has been reported. Its status and the time it ended go
# to LOG.status once it has ended.
later_count=0
later() {  # NAME LOG ROW SECONDS_BEFORE COMMAND...
  later_count=$((later_count + 1))
  eval "later_name_$later_count=\$1 later_log_$later_count=\$2 later_row_$later_count=\$3"
  eval "later_before_$later_count=\$4 later_reported_$later_count=0"
  eval "later_start_$later_count=$(date +%s)"
  rm -f "$2.status"
  later_log=$2
  shift 4
  setsid sh -c '"$@" >"$0" 2>&1; echo "$? $(date +%s)" >"$0.part"; mv "$0.part" "$0.status"' \
    "$later_log" "$@" </dev/null &
  eval "later_pid_$later_count=\$!"
}
later_field() {
  eval "printf '%s' \"\$later_$1_$2\""
}
# Calls FUNCTION with the number of each background stage not reported yet.
each_unreported() {
  n=1
  while [ "$n" -le "$later_count" ]; do
    if [ "$(later_field reported "$n")" -eq 0 ]; then "$1" "$n"; fi
    n=$((n + 1))
  done
}
stop_one() {
  [ -f "$(later_field log "$1").status" ] || kill -TERM -- "-$(later_field pid "$1")" 2>/dev/null || true
}
stop_later() {
  each_unreported stop_one
}
trap stop_later EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# What a test run's log shows of a failure: every line but those of the tests that passed.
failures_of() {
  grep -Ev '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$1" || true
}
# Says how background stage N ended; a failure ends the run there.
report_later() {
  r_log=$(later_field log "$1")
  r_name=$(later_field name "$1")
  read -r r_status r_ended <"$r_log.status"
  r_seconds=$((r_ended - $(later_field start "$1")))
  eval "later_reported_$1=1"
  if [ "$r_status" -ne 0 ]; then
    echo "== $r_name: FAILED ($r_seconds s) =="
    case $r_log in
      */ctest.log) failures_of "$r_log" ;;
      *) cat "$r_log" ;;
    esac
    exit 1
  fi
  echo "== $r_name: passed ($r_seconds s) =="
  case $r_log in
    */ctest.log) grep -E 'tests passed|Total Test time' "$r_log" || true ;;
    *) tail -n 1 "$r_log" ;;
  esac
  r_before=$(later_field before "$1")
  if [ "$r_before" -gt 0 ]; then
    set_row "$(later_field row "$1")" \
      "$(printf '%5d s  (built in %d s, then tested in %d s)' $((r_before + r_seconds)) "$r_before" "$r_seconds")"
  else
    set_row "$(later_field row "$1")" "$(printf '%5d s  (in the background)' "$r_seconds")"
  fi
}
# Reports every background stage that has ended since the last look: at the start of each
# stage, so that a failure stops the run soon.
report_if_ended() {
  if [ -f "$(later_field log "$1").status" ]; then report_later "$1"; fi
}
look_back() {
  each_unreported report_if_ended
}
# Waits for the background stages one by one, in the order they started, and reports each.
wait_and_report() {
  wait "$(later_field pid "$1")" || true
  report_later "$1"
}
wait_for_later() {
  each_unreported wait_and_report
}

stage_start=0
stage() {
  look_back
  echo "== $1 =="
  new_row "$1"
  stage_row=$rows
  stage_start=$(date +%s)
}
stage_done() {
  set_row "$stage_row" "$(printf '%5d s' $(($(date +%s) - stage_start)))"
}

# A build with every test: configured and built here, its tests started in the background.
suite() {
  suite_name=$1; suite_dir=$2; shift 2
  stage "$suite_name"
  echo "test.sh: configuring and building in ${suite_dir#"$here"/}"
  # Ninja spends less of the processor than make on the build's own bookkeeping. A folder
  # that an earlier test.sh configured for make is made afresh.
  if [ -f "$suite_dir/CMakeCache.txt" ] &&
     ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$suite_dir/CMakeCache.txt"; then
    rm -rf "$suite_dir"
  fi
  cmake -G Ninja -S "$here" -B "$suite_dir" -DTAV_TESTS=ON -DTAV_WERROR=ON "$@" >/dev/null
  busy cmake --build "$suite_dir" -j "$jobs"
  echo "test.sh: every test of ${suite_dir#"$here"/} in the background, $tests at a time" \
    "(${suite_dir#"$here"/}/ctest.log)"
  later "$suite_name: tests" "$suite_dir/ctest.log" "$stage_row" $(($(date +%s) - stage_start)) \
    ctest --test-dir "$suite_dir" -j "$tests" --output-on-failure
}

# What build/ holds before the checks (nothing, on a fresh clone): the README's install
# build must find it the same afterwards, not a cache of the checks with warnings as errors.
install_cache() {
  if [ -f "$here/build/CMakeCache.txt" ]; then cksum <"$here/build/CMakeCache.txt"; else echo none; fi
}
install_cache_before=$(install_cache)
all_start=$(date +%s)

mkdir -p "$here/build"
echo "test.sh: the dependency script's check in the background (build/check-deps.log)"
new_row "dependency script"
later "dependency script" "$here/build/check-deps.log" "$rows" 0 sh "$here/scripts/check-deps.sh"
# Before any test runs beside them: each target has a core to itself for its seconds.
stage "fuzz targets"
sh "$here/scripts/fuzz.sh"
stage_done
suite "plain build (g++, RelWithDebInfo)" "$here/build/test-gcc" -DTAV_SANITIZE=OFF
suite "sanitizer build (g++, Debug, ASan and UBSan)" "$here/build/test-asan" -DTAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# A second compiler sees other faults and warns about other things.
suite "clang build (clang++, Release)" "$here/build/test-clang" \
  -DCMAKE_CXX_COMPILER=clang++ -DTAV_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
# -O3, where the optimiser's warnings show, and the build for size.
suite "Release build (g++)" "$here/build/test-release" -DCMAKE_CXX_COMPILER=g++ -DTAV_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
suite "MinSizeRel build (g++)" "$here/build/test-minsize" -DCMAKE_CXX_COMPILER=g++ -DTAV_SANITIZE=OFF \
  -DCMAKE_BUILD_TYPE=MinSizeRel
stage "lint"
busy sh "$here/scripts/lint.sh"
stage_done
stage "man page"
sh "$here/scripts/check-man.sh"
stage_done
stage "install, package, lintian"
busy sh "$here/scripts/check-install.sh" --no-builds
stage_done
echo "== waiting for the tests still running =="
wait_for_later

if [ "$(install_cache)" != "$install_cache_before" ]; then
  echo "test.sh: the checks changed build/CMakeCache.txt, which the README's install build reuses" >&2
  exit 1
fi
# A build/ from before the checks kept their folders apart, or the user's own: said, not failed.
if grep -qx 'TAV_WERROR:BOOL=ON' "$here/build/CMakeCache.txt" 2>/dev/null; then
  echo "test.sh: note: build/ holds a build with warnings as errors, which the README's install"
  echo "  commands would reuse; remove build/CMakeCache.txt for a build with the defaults"
fi
echo "== all checks passed =="
echo "(each build's tests ran while the next stages went on, so the times overlap)"
print_rows
printf '%-52s %5d s on %s cores, %s test jobs\n' "total" $(($(date +%s) - all_start)) "$jobs" "$tests"
