#!/usr/bin/env bash
# Resizing the window resizes the panel: the rows keep their places, only their widths follow,
# and everything from y = 144 down stays black.
source "$(dirname "$0")/lib.sh"
gui_setup

start_app_window
for size in "700 400" "420 160" "400 200"; do
  read -r w h <<<"$size"
  xdotool windowsize "$window" "$w" "$h"
  for _ in $(seq 40); do
    window_geometry "$window"
    [[ ${win_w}x${win_h} == "${w}x${h}" ]] && break
    sleep 0.05
  done
  expect "content area resized to ${w}x${h} (is ${win_w}x${win_h})" test "${win_w}x${win_h}" = "${w}x${h}"
  image="$artifacts/resized-${w}x${h}.png"
  screenshot "$window" "$image" || fail "${w}x${h}: the panel did not settle into a painted frame"
  echo "screenshot: $image"
  check_panel_image "$image" "$w" "$h"
done

wmctrl -i -c "$window"
expect_clean_exit "after resizing" "$app_pid"
finish
