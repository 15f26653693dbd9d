#!/usr/bin/env bash
# The device is unplugged while the table flows: the program keeps running, ends at "Tarnwick Not
# Connected" with the button disabled, and finds the device, still at its old version, once it is back.
source "$(dirname "$0")/lib.sh"
acceptance_setup

connect_and_start_update 60
device_command unplug
unplugged_ms=$(elapsed)
at_unplug=$(table_messages_received)
note "t=${unplugged_ms}ms device unplugged after $at_unplug table messages"

expect_status "$text_not_connected" not-connected
note "unplugged to 'Not Connected' on screen: $((status_seen_ms - unplugged_ms)) ms"
expect "Update button is disabled" not button_enabled "$artifacts/not-connected.png"
expect "the program still runs" app_running "$app_pid"
expect "the device got no complete update" test "$(grep -c '^# update ok' "$device_record")" -eq 0

device_command plug
expect_status "$text_connected_old" connected-again
expect "Update button is enabled again" button_enabled "$artifacts/connected-again.png"
expect "no table message reached the device once it was back ($(table_messages_after_note unplugged))" \
  test "$(table_messages_after_note unplugged)" -eq 0

wmctrl -i -c "$window"
expect_clean_exit "closed" "$app_pid"
note "t=$(elapsed)ms done"
finish
