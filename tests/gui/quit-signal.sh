#!/usr/bin/env bash
# quit-signal.sh TERM|INT: the signal quits the program once, the way the close button does.
source "$(dirname "$0")/lib.sh"
signal=${1:?usage: quit-signal.sh TERM|INT}
gui_setup

start_app_window
screenshot "$window" "$artifacts/sig$signal-before.png" || fail "the panel did not settle into a painted frame"

# Record every change of the window manager's client list: a single shut-down removes the
# window once and nothing comes back.
clients_log="$artifacts/sig$signal-clients.log"
xprop -root -spy _NET_CLIENT_LIST >"$clients_log" 2>/dev/null &
spy_pid=$!
sleep 0.3

kill "-$signal" "$app_pid"
expect_clean_exit "SIG$signal" "$app_pid"
sleep 0.3
kill "$spy_pid" 2>/dev/null
wait "$spy_pid" 2>/dev/null

echo "client list while quitting:"
cat "$clients_log"
expect "the client list lost the window once and for good" window_gone_once "$clients_log" "$window"
finish
