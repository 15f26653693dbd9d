#!/usr/bin/env bash
# The close button, asked through the window manager (WM_DELETE_WINDOW), quits with exit code 0.
source "$(dirname "$0")/lib.sh"
gui_setup

start_app_window
screenshot "$window" "$artifacts/close-before.png" || fail "the panel did not settle into a painted frame"
wmctrl -i -c "$window"
expect_clean_exit "close button" "$app_pid"
finish
