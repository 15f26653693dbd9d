#!/usr/bin/env bash
# A whole update as a user does it: a click on Update, "Tarnwick Updating" while the bar fills pass by
# pass, the device receiving the update-start and the whole table in order with a matching checksum,
# its reboot, and the panel ending at the new version with the bar empty.
source "$(dirname "$0")/lib.sh"
acceptance_setup

connect_and_start_update 1

# Settled frames, one after another as fast as the machine takes them, until the device has the
# trailer: the bar's fill in columns, against how many table messages the device had just before
# and just after the frame was taken.
samples=$artifacts/bar-samples.txt
: >"$samples"
frame=0
while ! grep -q '^# update' "$device_record"; do
  frame=$((frame + 1))
  image=$artifacts/transfer-$(printf %03d "$frame").png
  before=$(table_messages_received)
  if capture "$image" "$bar_geometry"; then
    echo "$(elapsed) $before $(table_messages_received) $(bar_fill "$image")" >>"$samples"
  fi
  (($(elapsed) - click_ms > 70000)) && break
  sleep 0.4
done
done_ms=$(elapsed)
note "t=${done_ms}ms the device noted the update's end ($(((done_ms - click_ms) / 1000)) s after the click)"
note "bar samples (ms since start, table messages at the device before and after the frame, filled columns):"
cat "$samples" >>"$summary"

if wait_device_output '^event rebooted' 15; then
  pass "the device rebooted"
  note "t=$(elapsed)ms device rebooted"
else
  fail "the device did not come back from its reboot"
fi
expect_status "$text_connected_new" connected-new
final_image=$artifacts/connected-new.png
expect "progress bar is empty at the end" test "$(bar_fill "$final_image")" -eq 0
expect "Update button is enabled at the end" button_enabled "$final_image"

# The click sets the bar full; once the table flows it shows the share sent, one step a pass (it
# repaints between passes) up to half. Leading full-bar frames are the click's; the rest must grow.
# A loaded machine takes its frames slowly, so growth is judged by passes, not by frames: a frame shows
# the bar as a finished pass left it, at most one pass behind the device's count before the frame and
# none ahead of its count after it. So a frame two passes or more after another shows more fill.
growth=$artifacts/bar-growth.txt
awk -v full="$bar_width" '$2 > 0 && !(started == 0 && $4 >= full) { started = 1; print }' "$samples" >"$growth"
steps=$(cut -d' ' -f4 "$growth" | uniq | wc -l)
expect "the fill never shrinks while the table flows" sort -n -c -k4,4 "$growth"
read -r apart grew <<<"$(awk '{ before[NR] = $2; after[NR] = $3; fill[NR] = $4 }
  END { for (j = 1; j <= NR; j++) for (i = 1; i < j; i++)
          if (int(before[j] / 30) - 1 > int((after[i] + 29) / 30)) { apart++; grew += fill[j] > fill[i] }
        print apart + 0, grew + 0 }' "$growth")"
expect "two frames at least two passes apart ($apart pairs)" test "$apart" -ge 1
expect "and the later of each such pair shows more fill ($grew of $apart)" test "$grew" -eq "$apart"
final=$(tail -n1 "$growth" | cut -d' ' -f4)
expect "the fill ends at about half the bar (${final:-none} of $bar_width columns)" \
  test "${final:-0}" -ge $((bar_width * 45 / 100)) -a "${final:-0}" -le $((bar_width * 52 / 100))
full_frames=$(awk -v full="$bar_width" '$4 >= full' "$samples" | wc -l)
note "bar: $full_frames full frame(s) after the click, then $(wc -l <"$growth") frames and $steps distinct fills, ending at ${final:-none} columns"
unreadable=0
for image in "$artifacts"/transfer-*.png; do
  status_is "$image" "$text_updating" || unreadable=$((unreadable + 1))
done
expect "every frame of the transfer reads '$text_updating' ($unreadable did not)" test "$unreadable" -eq 0

expect_table_in_order
expect_update_ok

# The click holds its 1000 ms pause after the update-start message; the timer fell due meanwhile, so
# the first table message goes out in the first pass after the click: far sooner than the period
# that a timer restarted by the click would add (about 3000 ms after the update-start message).
start_to_first=$(grep -v '^#' "$device_record" | awk -v start="$(update_start_hex)" '
  { bytes = ""; for (i = 2; i <= NF; i++) bytes = bytes $i }
  seen { printf "%.1f", ($1 - seen) / 1e6; exit }
  bytes == start { seen = $1 }')
note "update-start to the first table message: ${start_to_first:-none} ms"
expect "the first table message came at least 900 ms after the update-start message (${start_to_first:-none})" \
  at_least 900 "${start_to_first:-0}"
expect "and less than 2000 ms after it" at_most 2000 "${start_to_first:-99999}"

wmctrl -i -c "$window"
expect_clean_exit "closed" "$app_pid"
note "t=$(elapsed)ms done"
finish
