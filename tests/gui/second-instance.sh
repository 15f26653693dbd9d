#!/usr/bin/env bash
# A second start while the program runs exits 0 at once, opens no window, and leaves the first as it was.
source "$(dirname "$0")/lib.sh"
gui_setup

started=$(date +%s%N)
start_app_window
first_pid=$app_pid
first_stderr=$app_stderr
first_window=$window
screenshot "$first_window" "$artifacts/second-instance-before.png" || fail "the panel did not settle into a painted frame"
start_ms=$((($(date +%s%N) - started) / 1000000))

clients_before=$(client_list)
clients_log="$artifacts/second-instance-clients.log"
xprop -root -spy _NET_CLIENT_LIST >"$clients_log" 2>/dev/null &
spy_pid=$!
sleep 0.3

second_started=$(date +%s%N)
start_app --second
second_pid=$app_pid
if wait_exit "$second_pid" 10; then
  second_ms=$((($(date +%s%N) - second_started) / 1000000))
  # Figures for the log: a start up to a painted window against the refused start.
  echo "first start to a painted window: ${start_ms} ms; second start to its exit: ${second_ms} ms"
  expect "second start exits with code 0 (was $exit_code)" test "$exit_code" -eq 0
  expect_quiet_stderr "second start" "$app_stderr"
else
  fail "second start is still running 10 s later"
  kill -KILL "$second_pid"
fi
sleep 0.5
kill "$spy_pid" 2>/dev/null
wait "$spy_pid" 2>/dev/null

expect "the window manager's client list never changed" test "$(sort -u "$clients_log" | wc -l)" -eq 1
expect "still exactly the first window" test "$(client_list)" = "$clients_before"
expect "one visible Tarnwick window, the first" \
  test "$(xdotool search --onlyvisible --name '^Tarnwick$')" = "$first_window"

# The first is unaffected: still running, still painting the same panel, and it still quits cleanly.
app_pid=$first_pid
app_stderr=$first_stderr
expect "first instance still runs" app_running "$first_pid"
screenshot "$first_window" "$artifacts/second-instance-after.png" || fail "the first panel no longer paints"
expect "first panel's pixels are unchanged" \
  test "$(compare -metric AE "$artifacts/second-instance-before.png" "$artifacts/second-instance-after.png" null: 2>&1)" = 0
wmctrl -i -c "$first_window"
expect_clean_exit "first instance, closed afterwards" "$first_pid"
finish
