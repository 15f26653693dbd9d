#!/usr/bin/env bash
# A whole update as a user does it: a click on Update, "Tarnwick Updating" while the bar fills pass by
# pass, the device receiving the update-start and the whole table in order with a matching checksum,
# its reboot, and the panel ending at the new version with the bar empty.
source "$(dirname "$0")/lib.sh"
source "$acceptance_lib_dir/bar-judge.sh"
acceptance_setup

connect_and_start_update 1

# Settled frames, about two a second (fewer on a loaded machine), until the device has the trailer:
# the bar's fill in columns, against how many table messages the device had just before and just
# after the frame was taken.
samples=$artifacts/bar-samples.txt
: >"$samples"
frame=0
while ! grep -q '^# update' "$device_record"; do
  frame=$((frame + 1))
  image=$artifacts/transfer-$(printf %03d "$frame").png
  before=$(table_messages_received)
  if capture "$image" "$bar_geometry"; then
    echo "$(elapsed) $before $(table_messages_received) $(bar_fill "$image") ${image##*/}" >>"$samples"
  fi
  (($(elapsed) - click_ms > 70000)) && break
  sleep 0.4
done
done_ms=$(elapsed)
note "t=${done_ms}ms the device noted the update's end ($(((done_ms - click_ms) / 1000)) s after the click)"
note "bar samples (ms since start, table messages at the device before and after the frame, filled columns, frame):"
cat "$samples" >>"$summary"

if wait_device_output '^event rebooted' 15; then
  pass "the device rebooted"
  note "t=$(elapsed)ms device rebooted"
else
  fail "the device did not come back from its reboot"
fi
expect_status "$text_connected_new" connected-new
expect_settled_frame connected-new-settled
final_image=$artifacts/connected-new-settled.png
expect "progress bar is empty at the end" test "$(bar_fill "$final_image")" -eq 0
expect "Update button is enabled at the end" button_enabled "$final_image"

# The bar before the click, from the frame that showed the device connected: the click's bar in the
# first pass may still be this one (bar-frames.awk says why).
before_click=$(bar_fill "$artifacts/connected.png")
note "bar before the click: $before_click columns"
judge_bar_frames "$samples" "$bar_width" "$before_click" "$artifacts/bar-growth.txt"
# Every frame taken while the table flowed, those of the click's bar too, reads "Tarnwick Updating".
flowing=0 unreadable=0
while read -r image; do
  flowing=$((flowing + 1))
  status_is "$artifacts/$image" "$text_updating" || unreadable=$((unreadable + 1))
done < <(awk -v all="$table_messages" '$3 < all { print $5 }' "$samples")
expect "every frame of the transfer reads '$text_updating' ($unreadable of $flowing did not)" test "$unreadable" -eq 0

expect_table_in_order
expect_update_ok

# The click holds its 1000 ms pause after the update-start message; the timer fell due meanwhile, so
# the first table message goes out in the first pass after the click: far sooner than the period
# that a timer restarted by the click would add (about 3000 ms after the update-start message).
start_to_first=$(update_start_to_first_table_ms)
note "update-start to the first table message: ${start_to_first:-none} ms"
expect "the first table message came at least $((1000 - latest_stamp_ms)) ms after the update-start message (${start_to_first:-none})" \
  at_least $((1000 - latest_stamp_ms)) "${start_to_first:-0}"
expect "and less than 2000 ms after it" at_most 2000 "${start_to_first:-99999}"

wmctrl -i -c "$window"
expect_clean_exit "closed" "$app_pid"
note "t=$(elapsed)ms done"
finish
