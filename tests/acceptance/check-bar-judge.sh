#!/usr/bin/env bash
# The bar's judge (bar-judge.sh) on frames that runs recorded, so that what a live update shows only on
# some machines is judged on every one: the frames of sound runs pass, whichever of the framework's
# timers came first after the click; the frames of programs with a planted fault fail, on the check
# that the fault breaks. Each fixture holds the first rows of a run's bar-samples.txt.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../gui/checks.sh"
readonly bar_width=384 bar_before_click=0

# fixture | what the judge says: "pass", or the texts of the checks that fail, joined by ";"
cases=(
  # 8 cores: the bar of before the click on screen until the first pass ended; equal fills either side
  # of the 10,000 ms mark.
  "bar-before-click-through-first-pass|pass"
  # The same rows with the click's full bar in its place, as when the bar's own timer runs first.
  "bar-full-through-first-pass|pass"
  # 8 CPUs of another machine: the first frame came after the first pass.
  "first-frame-after-first-pass|pass"
  # The share sent x 1.0 in place of x 0.5.
  "planted-factor-1|each frame shows the bar of a pass it can show"
  # The bar set to 0 by every table message.
  "planted-bar-stays-empty|the frames show at least two passes;each frame shows the bar of a pass it can show"
  # The bar set to 0.5 less the share sent x 0.5.
  "planted-bar-shrinks|the fill never shrinks;each frame shows the bar of a pass it can show"
  # The 8-core rows with one frame a pass ahead and the next a pass behind: each a bar that its frame
  # could show, but the bar went back.
  "bar-goes-back-a-pass|the fill never shrinks"
)

for row in "${cases[@]}"; do
  IFS='|' read -r fixture wanted <<<"$row"
  output=$(bash "$here/bar-judge.sh" "$here/fixtures/$fixture.txt" "$bar_width" "$bar_before_click" 2>&1)
  status=$?
  echo "--- $fixture"
  echo "$output"
  if [[ $wanted == pass ]]; then
    expect "$fixture: the judge passes it" test "$status" -eq 0
  else
    IFS=';' read -r -a failing <<<"$wanted"
    expect "$fixture: the judge fails it" test "$status" -eq 1
    for check in "${failing[@]}"; do
      expect "$fixture: on '$check'" grep -qF "FAIL: $check" <<<"$output"
    done
    expect "$fixture: and on no other check" test "$(grep -c '^FAIL: ' <<<"$output")" -eq "${#failing[@]}"
  fi
done
finish
