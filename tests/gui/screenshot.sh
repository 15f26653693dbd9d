#!/usr/bin/env bash
# A screenshot of the running program's panel: black background and band, the rows where the layout puts them.
source "$(dirname "$0")/lib.sh"
gui_setup

start_app_window
image="$artifacts/panel-400x200.png"
screenshot "$window" "$image" || fail "the panel did not settle into a painted frame"
echo "screenshot: $image"
check_panel_image "$image" "$panel_width" "$panel_height"

kill -TERM "$app_pid"
expect_clean_exit "after the checks" "$app_pid"
finish
