#!/usr/bin/env bash
# The window: a 400 x 200 content area centred in the usable area of the screen,
# the window manager's own title bar reading "Tarnwick", resizable, with the usual buttons.
source "$(dirname "$0")/lib.sh"
gui_setup

start_app_window
sleep 0.5 # the window manager's last move of the frame
window_geometry "$window"
frame_extents "$window"
echo "content ${win_w}x${win_h}+${win_x}+${win_y}, frame extents left $frame_left right $frame_right top $frame_top bottom $frame_bottom"

expect "content area is 400 x 200" test "${win_w}x${win_h}" = 400x200

# JUCE centres the rectangle it asks for, the content area, in the work area. openbox then places
# its frame at that spot, so the content lands shifted by the frame's left and top extents; other
# window managers keep the content there or centre the frame. In every case the centred rectangle
# stays inside the frame's outer edges, so the offset from centre is at most the frame on that side.
read -r area_x area_y area_w area_h < <(xprop -root _NET_WORKAREA | sed -n 's/.* = //p' | tr -d ',' | cut -d' ' -f1-4)
centre_x=$((area_x + (area_w - 400) / 2))
centre_y=$((area_y + (area_h - 200) / 2))
dx=$((win_x - centre_x))
dy=$((win_y - centre_y))
echo "work area ${area_w}x${area_h}+${area_x}+${area_y}: centred content would be at +${centre_x}+${centre_y}; offset ${dx},${dy}"
expect "horizontally centred within the frame extents (-$frame_right <= $dx <= $frame_left)" \
  test "$dx" -ge "-$frame_right" -a "$dx" -le "$frame_left"
expect "vertically centred within the frame extents (-$frame_bottom <= $dy <= $frame_top)" \
  test "$dy" -ge "-$frame_bottom" -a "$dy" -le "$frame_top"

expect "WM_NAME reads Tarnwick" test "$(xprop -id "$window" WM_NAME | sed -n 's/.* = "\(.*\)"$/\1/p')" = Tarnwick
# A native title bar is the window manager's decoration: the frame has a title-bar-high top edge.
expect "window manager draws a title bar (top frame $frame_top px)" test "$frame_top" -ge 10

actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
for action in RESIZE CLOSE MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
  expect "window manager allows $action" grep -q "_NET_WM_ACTION_${action}\b" <<<"$actions"
done
# A fixed-size window announces equal minimum and maximum sizes.
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
min=$(sed -n 's/.*minimum size: //p' <<<"$hints")
max=$(sed -n 's/.*maximum size: //p' <<<"$hints")
expect "size hints do not fix the size (min '${min}', max '${max}')" test -z "$min" -o "$min" != "$max"

kill -TERM "$app_pid"
expect_clean_exit "after the checks" "$app_pid"
finish
