#!/usr/bin/env bash
# A second start while an update runs exits 0 at once and opens no window; the first goes on untouched
# to a complete update: the whole table in order, a matching checksum, the new version on screen.
source "$(dirname "$0")/lib.sh"
acceptance_setup

connect_and_start_update 60
first_pid=$app_pid
first_stderr=$app_stderr
clients_before=$(client_list)

second_started=$(date +%s%N)
start_app
second_pid=$app_pid
if wait_exit "$second_pid" 10; then
  note "second start exited with code $exit_code after $((($(date +%s%N) - second_started) / 1000000)) ms"
  expect "second start exits with code 0 (was $exit_code)" test "$exit_code" -eq 0
else
  fail "second start is still running 10 s later"
  kill -KILL "$second_pid"
fi
expect "the window manager still lists only the first window" test "$(client_list)" = "$clients_before"
expect_quiet_stderr "second start" "$app_stderr"
app_pid=$first_pid
app_stderr=$first_stderr

if wait_device_output '^event rebooted' 70; then
  pass "the update completed and the device rebooted"
  note "t=$(elapsed)ms device rebooted"
else
  fail "the device did not reboot into the new firmware"
fi
expect_table_in_order
expect_update_ok
expect_status "$text_connected_new" connected-new
expect_settled_frame connected-new-settled
expect "progress bar is empty at the end" test "$(bar_fill "$artifacts/connected-new-settled.png")" -eq 0

wmctrl -i -c "$window"
expect_clean_exit "first instance, closed afterwards" "$app_pid"
note "t=$(elapsed)ms done"
finish
