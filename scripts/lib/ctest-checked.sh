# shellcheck shell=bash
# Sourced by the scripts that run CTest.

# ctest_checked COMMAND...: runs COMMAND (a ctest command line, perhaps behind a prefix such as
# setarch) with its output shown as it comes, and returns its exit code. Under CI=true, where
# nothing may skip, a run in which CTest reports any test as skipped, disabled or not run fails too:
# a green summary would otherwise stand for tests that never ran.
ctest_checked() {
  local output status=0
  output=$(mktemp)
  "$@" 2>&1 | tee "$output" || status=$?
  if [[ ${CI:-} == true ]] && grep -q '^The following tests did not run:' "$output"; then
    echo "FAIL: under CI=true every test must run, and CTest did not run those listed above" >&2
    status=1
  fi
  rm -f "$output"
  return "$status"
}
