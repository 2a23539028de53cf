#!/bin/sh
# Installs what the build and the tests need, builds, runs every test, then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test again,
# then once more with clang. After that: the fuzz targets for a bounded time, the lint
# pass, the man page, the dependency script and the install checks (with two more
# build types and their tests). Every build here treats warnings as errors. Any failure
# stops it with a non-zero status; the time of each stage is printed at the end.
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

run_suite() {
  dir=$1; shift
  echo "test.sh: configuring and building in ${dir#"$here"/}, then every test"
  cmake -S "$here" -B "$dir" -DTAV_TESTS=ON -DTAV_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$tests" --output-on-failure
}

times=""
stage_start=0
stage() {
  echo "== $1 =="
  stage_name=$1
  stage_start=$(date +%s)
}
stage_done() {
  times="$times$(printf '%-52s %5d s' "$stage_name" $(($(date +%s) - stage_start)))
"
}
# What build/ holds before the checks (nothing, on a fresh clone): the README's install
# build must find it the same afterwards, not a cache of the checks with warnings as errors.
install_cache() {
  if [ -f "$here/build/CMakeCache.txt" ]; then cksum <"$here/build/CMakeCache.txt"; else echo none; fi
}
install_cache_before=$(install_cache)
all_start=$(date +%s)

stage "plain build (g++, RelWithDebInfo)"
run_suite "$here/build/test-gcc" -DTAV_SANITIZE=OFF
stage_done
stage "sanitizer build (g++, Debug, ASan and UBSan)"
run_suite "$here/build/test-asan" -DTAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
stage_done
# A second compiler sees other faults and warns about other things.
stage "clang build (clang++, Release)"
run_suite "$here/build/test-clang" -DCMAKE_CXX_COMPILER=clang++ -DTAV_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
stage_done
stage "fuzz targets"
sh "$here/scripts/fuzz.sh"
stage_done
stage "lint"
sh "$here/scripts/lint.sh"
stage_done
stage "man page"
sh "$here/scripts/check-man.sh"
stage_done
stage "dependency script"
sh "$here/scripts/check-deps.sh"
stage_done
stage "install, package, lintian; Release, MinSizeRel (g++)"
sh "$here/scripts/check-install.sh"
stage_done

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
printf '%s' "$times"
printf '%-52s %5d s on %s cores, %s test jobs\n' "total" $(($(date +%s) - all_start)) "$jobs" "$tests"
