#!/usr/bin/env bash
# The judge of the progress bar during an update (update.sh takes the frames): the bar grows pass by
# pass at the share of the table sent x 0.5 and never shrinks, judged by the passes each frame can show
# (bar-frames.awk). Sourced by update.sh; run on its own, it judges a samples file that a run left:
#
#   tests/acceptance/bar-judge.sh SAMPLES FULL BEFORE-CLICK
#
# SAMPLES: "ms before after fill image" lines (bar-samples.txt of a run); FULL: the bar's width in
# columns; BEFORE-CLICK: its fill before the click. Exit code 0 when every check passes.
bar_judge_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=firmware-table.sh
source "$bar_judge_dir/firmware-table.sh"

# judge_bar_frames SAMPLES FULL BEFORE-CLICK GROWTH: the checks, on the frames of SAMPLES taken while
# the table flowed (some table message at the device before the frame, not yet the last after it),
# which it writes to GROWTH. Frames that may have come after the last pass are left to other checks.
judge_bar_frames() {
  local samples=$1 full=$2 before_click=$3 growth=$4 judged matched fills click_frames shrink
  awk -v all="$table_messages" '$2 > 0 && $3 < all' "$samples" >"$growth"
  read -r judged matched fills click_frames shrink < <(table_hex |
    awk -v full="$full" -v before_click="$before_click" -v per=30 -f "$bar_judge_dir/bar-frames.awk" - "$growth")
  note "bar: $click_frames frame(s) of the click's bar ($before_click or $full columns), then $fills distinct fills"
  expect "the fill never shrinks once a pass has shown (first shrink: $shrink)" test "$shrink" = -
  expect "the frames show at least two passes ($fills distinct fills after the click's)" test "$fills" -ge 2
  expect "each frame shows the bar of a pass it can show, within 2 columns ($matched of $judged)" \
    test "$judged" -ge 1 -a "$matched" -eq "$judged"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -uo pipefail
  (($# == 3)) || {
    echo "usage: ${0##*/} SAMPLES FULL BEFORE-CLICK" >&2
    exit 2
  }
  # shellcheck source=../gui/checks.sh
  source "$bar_judge_dir/../gui/checks.sh"
  note() { echo "$*"; }
  growth=$(mktemp)
  trap 'rm -f "$growth"' EXIT
  judge_bar_frames "$1" "$2" "$3" "$growth"
  finish
fi
