#!/usr/bin/env bash
# A device that never answers is asked for its version once by the start-up's own device search and
# then on every pass of the 2000 ms timer. Judged by the device's time stamps.
source "$(dirname "$0")/lib.sh"
acceptance_setup

device_start
device_command "silent on"
start_app_window

wanted=6
for _ in $(seq 300); do
  (($(version_request_stamps | wc -l) >= wanted)) && break
  sleep 0.1
done
stamps=$(version_request_stamps | head -n "$wanted" | xargs)
note "version requests at (ns): $stamps"
expect "$wanted version requests within 30 s" test "$(wc -w <<<"$stamps")" -eq "$wanted"

gaps=$(awk '{ for (i = 2; i <= NF; i++) printf "%.1f ", ($i - $(i - 1)) / 1e6 }' <<<"$stamps")
note "gaps between requests (ms): $gaps"
# JUCE's timer is not a sleep: after it found the message thread held it may deliver a pass up to
# about 300 ms early, and under load any amount late. Each gap is bounded from below loosely (a
# 1500 ms period still falls under it); the period from above by the mean of the timer's own gaps.
# The first gap also holds the framework's start (its timer thread starts counting only once the
# event loop runs, after the constructor's request and its 500 ms pause), so it is not in the mean.
read -r first_gap period_gaps <<<"$gaps"
expect "the first gap ($first_gap ms) is at least $shortest_timer_gap_ms ms" at_least "$shortest_timer_gap_ms" "$first_gap"
# shellcheck disable=SC2086 # one gap a word
expect_timer_period $period_gaps

wmctrl -i -c "$window"
expect_clean_exit "closed" "$app_pid"
finish
