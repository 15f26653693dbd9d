# shellcheck shell=bash
# The checks of every test script: each check passes or fails with its message, and the run ends
# with exit code 1 when any failed. Sourced by tests/gui/lib.sh and by the judges that run alone.
checks_failed=0

fail() {
  echo "FAIL: $*" >&2
  checks_failed=$((checks_failed + 1))
}

pass() { echo "ok: $*"; }

# expect CONDITION-MESSAGE COMMAND...: records a failure when COMMAND fails.
expect() {
  local message=$1
  shift
  if "$@"; then pass "$message"; else fail "$message"; fi
}

finish() {
  if ((checks_failed)); then
    echo "$checks_failed check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
