#!/usr/bin/env bash
# No device at the start: "Tarnwick Not Connected" with the Update button disabled. Once the device is
# plugged, the panel shows it connected within two timer passes and enables the button.
source "$(dirname "$0")/lib.sh"
acceptance_setup

device_start
device_command unplug
start_app_window
expect_status "$text_not_connected" not-connected
expect "Update button is disabled" not button_enabled "$artifacts/not-connected.png"
expect "progress bar is empty" test "$(bar_fill "$artifacts/not-connected.png")" -eq 0
# Let a pass or two go by with nobody there: the panel stays as it is.
sleep 3
expect_status "$text_not_connected" still-not-connected
expect "nothing reached the unplugged device" test "$(record_messages | wc -l)" -eq 0

device_command plug
plugged_ms=$(elapsed)
note "t=${plugged_ms}ms device plugged"
expect_status "$text_connected_old" connected
note "plugged to connected on screen: $((status_seen_ms - plugged_ms)) ms"
# Counted in passes, not in time (screenshots and OCR take what a loaded machine gives them): once
# connected the panel asks no more, so the requests since the plug are the passes it took.
requests=$(version_request_stamps since-plug | wc -l)
expect "connected by the first or second version request after the plug ($requests)" \
  test "$requests" -ge 1 -a "$requests" -le 2
expect "Update button is enabled" button_enabled "$artifacts/connected.png"

kill -TERM "$app_pid"
expect_clean_exit "SIGTERM" "$app_pid"
note "t=$(elapsed)ms done"
finish
