#!/usr/bin/env bash
# scripts/test's last lines name each run that failed and its failed tests:
# a failed ctest run (its tests by name), GUI tests failed on Xvfb, a build
# that failed; a run where everything passed says so. scripts/test runs here
# in a copy of its folder, with stand-ins for setup, build, ctest and xvfb-run.
set -uo pipefail
real=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/root/scripts" "$work/bin"
cp "$real" "$work/root/scripts/test"
printf '#!/bin/sh\nexit 0\n' >"$work/root/scripts/setup"
# The build of the kind named in FAIL_BUILD fails.
cat >"$work/root/scripts/build" <<'SH'
#!/bin/sh
[ "$1" = "${FAIL_BUILD:-}" ] && exit 1
exit 0
SH
# ctest: lists two GUI tests; a run fails the tests named in FAIL_<KIND>
# (where its --test-dir ends in that kind), writing them as ctest does.
cat >"$work/bin/ctest" <<'SH'
#!/bin/bash
dir=""; list=0
while [ $# -gt 0 ]; do
  case "$1" in --test-dir) dir=$2; shift ;; -N) list=1 ;; esac
  shift
done
if [ $list -eq 1 ]; then
  echo "  Test #4: gui_one_tests"
  echo "  Test #9: gui_two_tests"
  exit 0
fi
kind=${dir##*/}
var="FAIL_$(echo "$kind" | tr a-z A-Z)"
names=${!var:-}
[ -z "$names" ] && exit 0
mkdir -p "$dir/Testing/Temporary"
n=1
for t in $names; do echo "$n:$t"; n=$((n + 1)); done >"$dir/Testing/Temporary/LastTestsFailed.log"
echo "The following tests FAILED:"
exit 8
SH
# xvfb-run: runs nothing; fails for the test named in FAIL_XVFB.
cat >"$work/bin/xvfb-run" <<'SH'
#!/bin/bash
for a in "$@"; do case "$a" in */"${FAIL_XVFB:-none}") echo "failed on X"; exit 1 ;; esac; done
exit 0
SH
chmod +x "$work/root/scripts/"* "$work/bin/"*

problems=0
check() {  # name, expected exit code, expected last lines, environment...
  local name=$1 code=$2 expected=$3; shift 3
  local out got
  out=$(env PATH="$work/bin:$PATH" "$@" bash "$work/root/scripts/test" 2>&1)
  got=$?
  local lines
  lines=$(printf '%s\n' "$expected" | wc -l)
  local tail_
  tail_=$(printf '%s\n' "$out" | tail -n "$lines")
  if [ "$got" -ne "$code" ] || [ "$tail_" != "$expected" ]; then
    echo "FAILED: $name: exit $got (expected $code); last lines:"
    printf '%s\n' "$tail_"
    echo "expected:"
    printf '%s\n' "$expected"
    problems=1
  else
    echo "ok: $name"
  fi
  rm -rf "$work/root/build"
}

check "everything passes" 0 "=== all test runs passed"
check "failed tests of two runs, and on Xvfb" 1 "=== some test runs FAILED:
    normal tests: lumero_logic_tests demo_tests
    GUI tests on Xvfb: gui_two_tests
    asan tests: msfl_tests" \
  FAIL_NORMAL="lumero_logic_tests demo_tests" FAIL_ASAN=msfl_tests FAIL_XVFB=gui_two_tests
check "a build that fails" 1 "=== some test runs FAILED:
    tsan build" FAIL_BUILD=tsan
exit $problems
