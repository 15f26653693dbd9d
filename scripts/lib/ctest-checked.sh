# shellcheck shell=bash
# Sourced by the scripts that run CTest.

# ctest_checked COMMAND...: runs COMMAND (a ctest command line, perhaps behind a prefix such as
# setarch) with its output shown as it comes, and returns its exit code. Under CI=true, where
# nothing may skip, a run in which CTest reports any test as skipped, disabled or not run fails too:
# a green summary would otherwise stand for tests that never ran.
#   TARNWICK_TEST_REPEAT=N  runs each test up to N times, until it fails (ctest --repeat until-fail:N)
#   TARNWICK_CTEST_ARGS     further ctest arguments, split at spaces (say -V, to see every test's output)
ctest_checked() {
  local output status=0 extra=() more=()
  [[ -n ${TARNWICK_TEST_REPEAT:-} ]] && extra+=(--repeat "until-fail:$TARNWICK_TEST_REPEAT")
  read -r -a more <<<"${TARNWICK_CTEST_ARGS:-}"
  extra+=("${more[@]}")
  output=$(mktemp)
  "$@" "${extra[@]}" 2>&1 | tee "$output" || status=$?
  if [[ ${CI:-} == true ]] && grep -q '^The following tests did not run:' "$output"; then
    echo "FAIL: under CI=true every test must run, and CTest did not run those listed above" >&2
    status=1
  fi
  rm -f "$output"
  return "$status"
}
