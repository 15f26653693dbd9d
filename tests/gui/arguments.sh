#!/usr/bin/env bash
# Command-line arguments change nothing: the same window and the same pixels as a start without any.
source "$(dirname "$0")/lib.sh"
gui_setup

declare -A shots sizes
for run in plain with-arguments; do
  if [[ $run == plain ]]; then
    start_app_window
  else
    start_app_window --update firmware.syx -v "two words" --
  fi
  shots[$run]="$artifacts/arguments-$run.png"
  screenshot "$window" "${shots[$run]}" || fail "$run: the panel did not settle into a painted frame"
  window_geometry "$window"
  sizes[$run]="${win_w}x${win_h}"
  wmctrl -i -c "$window"
  expect_clean_exit "$run" "$app_pid"
done

expect "same content size (${sizes[plain]} and ${sizes[with-arguments]})" test "${sizes[plain]}" = "${sizes[with-arguments]}"
check_panel_image "${shots[with-arguments]}" "$panel_width" "$panel_height"
expect "same pixels with and without arguments" \
  test "$(compare -metric AE "${shots[plain]}" "${shots[with-arguments]}" null: 2>&1)" = 0
finish
