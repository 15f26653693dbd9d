#!/usr/bin/env bash
# The device is plugged before the program starts: the first painted frame already shows it connected
# with its version, the Update button enabled and the bar empty; the device got only version requests.
source "$(dirname "$0")/lib.sh"
acceptance_setup

device_start
start_app_window
first=$artifacts/first-frame.png
capture "$first" || fail "the panel did not settle into a painted frame"
note "t=$(elapsed)ms first settled frame"
# The first frame is judged by its own pixels: OCR reads it, or, when OCR stumbles, a later frame
# whose status pixels are identical to the first's.
if status_is "$first" "$text_connected_old"; then
  pass "first frame reads '$text_connected_old'"
elif wait_status "$text_connected_old" connected-reread &&
  same_region "$first" "$artifacts/connected-reread.png" "$status_geometry"; then
  pass "first frame's status pixels equal a later frame read as '$text_connected_old'"
else
  fail "first frame does not read '$text_connected_old' (read '$ocr_status')"
fi
note "first frame status: '$ocr_status'"
expect "Update button is enabled" button_enabled "$first"
expect "progress bar is empty" test "$(bar_fill "$first")" -eq 0
version_text=$(ocr_text "$first" "$version_geometry")
note "version label: '$version_text'"
expect "version label reads the contained version 1.1.00 b32" \
  test "$(normalise "$version_text")" = "Version Contained in this Updater 1.1.00 b32"
check_panel_image "$first" "$panel_width" "$panel_height"

requests=$(version_request_stamps | wc -l)
expect "the device got a version request ($requests)" test "$requests" -ge 1
expect "and nothing but version requests" test "$(record_messages | wc -l)" -eq "$requests"

wmctrl -i -c "$window"
expect_clean_exit "closed" "$app_pid"
note "t=$(elapsed)ms done"
finish
