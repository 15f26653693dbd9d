#!/usr/bin/env bash
# quit-during-update.sh close|term: the program is closed through the window manager (WM_DELETE_WINDOW)
# or sent SIGTERM while the table flows. It exits with code 0, its client and its connection to the
# device leave the bus, and the device receives nothing more.
how=${1:?usage: quit-during-update.sh close|term}
run_variant=$how
source "$(dirname "$0")/lib.sh"
acceptance_setup

# 45 messages: in the middle of the second pass, while the message thread is busy sending.
connect_and_start_update 45
clients_before=$(bus_clients)
echo "$clients_before" >"$artifacts/bus-before.txt"
expect "the program's output is connected to the device" grep -q 'Connected From' <<<"$clients_before"

case $how in
  close) wmctrl -i -c "$window" ;;
  term) kill -TERM "$app_pid" ;;
  *) fail "unknown way to quit: $how" && finish ;;
esac
asked_ms=$(elapsed)
at_request=$(table_messages_received)
note "t=${asked_ms}ms asked to quit ($how) after $at_request table messages"
expect_clean_exit "$how during the update" "$app_pid"
note "t=$(elapsed)ms exited with code ${exit_code:-?}"

record_at_exit=$(record_messages | wc -l)
note "table messages sent between the request and the exit (the rest of the pass): $(($(table_messages_received) - at_request))"
sleep 3
expect "nothing reached the device after the exit ($record_at_exit messages before and after)" \
  test "$(record_messages | wc -l)" -eq "$record_at_exit"
expect "the device got no complete update" test "$(grep -c '^# update ok' "$device_record")" -eq 0
clients_after=$(bus_clients)
echo "$clients_after" >"$artifacts/bus-after.txt"
expect "the program's client left the bus, the device's is the only one" test "$(grep -c 'type=user' <<<"$clients_after")" -eq 1
expect "nothing is connected to the device any more" not grep -q 'Connected From' "$artifacts/bus-after.txt"
note "t=$(elapsed)ms done"
finish
