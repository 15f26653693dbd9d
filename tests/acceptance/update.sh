#!/usr/bin/env bash
# A whole update as a user does it: a click on Update, "Tarnwick Updating" while the bar fills pass by
# pass, the device receiving the update-start and the whole table in order with a matching checksum,
# its reboot, and the panel ending at the new version with the bar empty.
source "$(dirname "$0")/lib.sh"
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
final_image=$artifacts/connected-new.png
expect "progress bar is empty at the end" test "$(bar_fill "$final_image")" -eq 0
expect "Update button is enabled at the end" button_enabled "$final_image"

# The click sets the bar full; once the table flows it shows the share sent times one half, one step a
# pass (it repaints between passes). Leading full-bar frames are the click's. A loaded machine takes its
# frames slowly, so each frame is judged by the passes it can show, not by when it came: the bar as a
# finished pass left it, at most one pass behind the device's count before the frame and none ahead of
# its count after it. Frames that may have come after the last pass are left to the checks above.
growth=$artifacts/bar-growth.txt
awk -v full="$bar_width" -v all="$table_messages" '$2 > 0 && $3 < all && !(started == 0 && $4 >= full) { started = 1; print }' \
  "$samples" >"$growth"
steps=$(cut -d' ' -f4 "$growth" | sort -un | wc -l)
expect "the fill never shrinks while the table flows" sort -n -c -k4,4 "$growth"
expect "the frames show at least two passes ($steps distinct fills)" test "$steps" -ge 2
# The share after pass P: the offset of its last message in the table x 0.5 / the table's length.
read -r judged matched <<<"$(table_hex | awk -v width="$bar_width" -v per=30 '
  NR == FNR { offset[n++] = total; total += length($0) / 2; next }
  { lo = int($2 / per) - 1; hi = int(($3 + per - 1) / per); ok = 0
    for (p = (lo < 1 ? 1 : lo); p <= hi && !ok; p++) {
      last = (p * per < n ? p * per : n) - 1
      ok = ($4 - width * offset[last] * 0.5 / total) ^ 2 <= 4 }
    judged++; matched += ok
    if (!ok) print "frame at " $1 " ms: " $4 " columns, the bar of none of passes " lo " to " hi > "/dev/stderr" }
  END { print judged + 0, matched + 0 }' - "$growth")"
expect "each frame shows the bar of a pass it can show, within 2 columns ($matched of $judged)" \
  test "$judged" -ge 1 -a "$matched" -eq "$judged"
full_frames=$(awk -v full="$bar_width" '$4 >= full' "$samples" | wc -l)
note "bar: $full_frames full frame(s) after the click, then $judged frames of the transfer, $steps distinct fills"
# Every frame taken while the table flowed, the click's full-bar ones too, reads "Tarnwick Updating".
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
