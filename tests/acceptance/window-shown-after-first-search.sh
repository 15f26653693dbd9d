#!/usr/bin/env bash
# window-shown-after-first-search.sh device|no-device: from the program's start until its window shows,
# the X server's record of the screen's windows (tarnwick-window-recorder) holds exactly one window of
# the program that is ever mapped, with the window manager's frame around it: the 400 x 200 content
# window, centred in the work area, and with a device that answers at once, mapped no sooner than 500 ms
# after the device received the version request (the first search's pause). Without a device the
# first search does not pause, and still that one window is the only one mapped.
variant=${1:?usage: window-shown-after-first-search.sh device|no-device}
run_variant=$variant
source "$(dirname "$0")/lib.sh"
acceptance_setup

case $variant in
  device) device_start ;;
  no-device) ;;
  *) fail "unknown variant: $variant" && finish ;;
esac

# The recorder listens before the program starts: its "ready" line comes once the server has its selections.
record=$artifacts/window-record.txt
"$recorder_bin" >"$record" 2>"$artifacts/window-recorder-stderr.txt" &
recorder_pid=$!
for _ in $(seq 200); do
  grep -q ' ready ' "$record" && break
  sleep 0.05
done
grep -q ' ready ' "$record" || { fail "the window recorder did not start: $(cat "$artifacts/window-recorder-stderr.txt")" && finish; }

exec_ns=$(monotonic_ns)
start_app
maps=$artifacts/program-window-maps.txt
program_maps() { awk -v pid="$app_pid" -v exec_ns="$exec_ns" -f "$acceptance_lib_dir/program-window-maps.awk" "$record"; }

# Recorded until the 400 x 200 window has been mapped, and a second longer for anything that follows.
for _ in $(seq 200); do
  program_maps | grep -q '^map .* content 400x200 ' && break
  sleep 0.1
done
sleep 1
kill "$recorder_pid" 2>/dev/null
wait "$recorder_pid" 2>/dev/null
program_maps >"$maps"
echo "--- the program's windows mapped, ms after exec ---"
grep -v '^first_map_ns' "$maps"
echo "---"

content_maps=$(awk '$1 == "map" && $4 == "content"' "$maps")
content=$(awk 'END { print $3 }' <<<"$content_maps") # the one left showing
expect "a window of the program was mapped" test -n "$content"
expect "only one window of the program was ever mapped ($(awk '{ print $3 " " $5 }' <<<"$content_maps" | xargs))" \
  test "$(awk '{ print $3 }' <<<"$content_maps" | sort -u | wc -l)" -eq 1
expect "it was mapped once" test "$(grep -c " $content " <<<"$content_maps")" -eq 1
expect "it was 400 x 200 when mapped" test "$(awk -v c="$content" '$3 == c { print $5 }' <<<"$content_maps" | sort -u)" = 400x200
expect "every frame mapped holds that window alone" \
  test -z "$(awk -v c="$content" '$1 == "map" && $4 == "frame" && $7 != "holds=" c' "$maps")"
expect "nothing of the program was unmapped" test -z "$(awk '$1 == "unmap"' "$maps")"

# Centred as tests/gui/window.sh has it: JUCE centres the content area in the work area, and the window
# manager's frame may shift it by at most the frame's own width on that side.
read -r area_x area_y area_w area_h < <(xprop -root _NET_WORKAREA | sed -n 's/.* = //p' | tr -d ',' | cut -d' ' -f1-4)
# shellcheck disable=SC2317 # called through expect
centred() {
  local at=$1 cw ch cx cy fw fh fx fy
  # placed AT CONTENT WxH X,Y FRAME WxH X,Y
  read -r cw ch cx cy fw fh fx fy < <(awk -v at="$at" '$1 == "placed" && $2 == at {
      split($4, cs, "x"); split($5, cp, ","); split($7, fs, "x"); split($8, fp, ",")
      line = cs[1] " " cs[2] " " cp[1] " " cp[2] " " fs[1] " " fs[2] " " fp[1] " " fp[2] } END { print line }' "$maps")
  [[ -n $fy ]] || return 1
  local dx=$((cx - (area_x + (area_w - cw) / 2))) dy=$((cy - (area_y + (area_h - ch) / 2)))
  local left=$((cx - fx)) top=$((cy - fy)) right=$((fx + fw - cx - cw)) bottom=$((fy + fh - cy - ch))
  echo "$at: content ${cw}x${ch} at $cx,$cy, frame ${fw}x${fh} at $fx,$fy; offset from centre $dx,$dy"
  ((dx >= -right && dx <= left && dy >= -bottom && dy <= top))
}
expect "centred in the work area ${area_w}x${area_h}+${area_x}+${area_y} when mapped" centred map
expect "and still there at the end of the record" centred end

first_map_ns=$(awk '$1 == "first_map_ns" { print $2 }' "$maps")
if [[ $variant == device ]]; then
  request_ns=$(version_request_stamps | head -n 1)
  expect "the device received a version request" test -n "$request_ns"
  if [[ -n $request_ns && $first_map_ns != - ]]; then
    after_ms=$(((first_map_ns - request_ns) / 1000000))
    note "first map of a program window: $(((first_map_ns - exec_ns) / 1000000)) ms after exec, $after_ms ms after the device received the version request"
    expect "no window of the program was mapped before the request's 500 ms pause had ended ($after_ms ms after it)" \
      test "$first_map_ns" -ge $((request_ns + 500000000))
  fi
elif [[ $first_map_ns != - ]]; then
  note "first map of a program window: $(((first_map_ns - exec_ns) / 1000000)) ms after exec"
fi

# The window that the tests' window finder settles on is the one in the record.
found=$(panel_window 10)
expect "the window finder finds that window (found '${found}', recorded '$content')" \
  test -n "$found" -a "$(printf '0x%x' "${found:-0}")" = "$content"

kill -TERM "$app_pid"
expect_clean_exit "after the record" "$app_pid"
finish
