# shellcheck shell=sh
# How many jobs the scripts run at once; sourced by test.sh and the scripts that build.
# A build keeps one job a core: compiling uses the processor. The tests hardly do: they
# mostly wait for the program's answer, the message row's pause and the key streams, so
# ctest runs four jobs a core, and at least 16: on a few cores, the tests of test.sh's
# last build, which run while its last stages go on, then end no later than those. nproc
# counts only the cores this process may run on, so a run under taskset gets the counts
# of those cores.
build_jobs() {
  nproc 2>/dev/null || echo 2
}
test_jobs() {
  n=$((4 * $(build_jobs)))
  [ "$n" -ge 16 ] || n=16
  echo "$n"
}
