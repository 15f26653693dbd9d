#!/usr/bin/env bash
# A device that never answers is asked for its version once by the start-up's own device search and
# then on every pass of the 2000 ms timer, the first of them included: the timer counts from when the
# panel starts it, not from the end of start-up. Judged by the device's time stamps.
source "$(dirname "$0")/lib.sh"
acceptance_setup

device_start
device_command "silent on"
start_app_window

for _ in $(seq 150); do
  (($(version_request_stamps | wc -l) >= 4)) && break
  sleep 0.1
done
stamps=$(version_request_stamps | head -n 4 | xargs)
note "version requests at (ns): $stamps"
expect "four version requests within 15 s" test "$(wc -w <<<"$stamps")" -eq 4

# 1900 to 2250 ms: JUCE's timer thread looks at its clock at least every 100 ms, and a loaded machine
# may start a pass late, but a period other than 2000 ms, or a first period counted from the end of
# start-up (500 ms later), falls outside.
gaps=$(awk '{ for (i = 2; i <= NF; i++) printf "%.1f ", ($i - $(i - 1)) / 1e6 }' <<<"$stamps")
note "gaps between requests (ms): $gaps"
n=0
for gap in $gaps; do
  n=$((n + 1))
  expect "request $n to $((n + 1)): $gap ms, within 1900..2250" \
    awk -v g="$gap" 'BEGIN { exit !(g >= 1900 && g <= 2250) }'
done

wmctrl -i -c "$window"
expect_clean_exit "closed" "$app_pid"
finish
