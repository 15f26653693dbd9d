# shellcheck shell=bash
# Shared functions for the tests that run the real Tarnwick on a virtual display.
# Sourced by the test scripts; CTest passes TARNWICK_APP (the executable) and
# TARNWICK_GUI_ARTIFACTS (where screenshots are kept).
# shellcheck disable=SC2034 # the globals set here (window, win_*, frame_*, panel_*) are for the test scripts
set -uo pipefail

gui_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The program's single-instance lock is machine-wide (a file in /var/tmp), so the test script starts
# itself again with a /var/tmp of its own: no Tarnwick elsewhere on the machine can take its lock.
if [[ ${TARNWICK_PRIVATE_VAR_TMP:-} != 1 ]]; then
  exec "$gui_lib_dir/../tools/with-private-var-tmp" bash "$0" "$@"
fi
source "$gui_lib_dir/../../scripts/lib/virtual-display.sh"

# shellcheck source=checks.sh
source "$gui_lib_dir/checks.sh"

readonly skip_code=77
app_pid=""
app_stderr=""

# The panel's layout at 400 x 200, as x y width height.
readonly panel_width=400 panel_height=200 band_top=144

# skip REASON: the test cannot run here. On a developer's desk that is a skip with its reason;
# under CI=true nothing may skip, so it is a failure.
skip() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $* (under CI=true nothing may skip)" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit "$skip_code"
}

# gui_setup: skips when a tool is missing, then starts Xvfb and openbox.
gui_setup() {
  local tool
  for tool in Xvfb openbox xdotool wmctrl xwininfo xprop import convert compare; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
  done
  [[ -x ${TARNWICK_APP:-} ]] || skip "TARNWICK_APP does not name a built Tarnwick executable"
  artifacts=${TARNWICK_GUI_ARTIFACTS:-$PWD/artifacts}
  mkdir -p "$artifacts"
  start_virtual_display 1280x800
  if [[ -z ${DISPLAY:-} ]] || ! wmctrl -m >/dev/null 2>&1; then
    skip "Xvfb with openbox did not come up"
  fi
  trap gui_teardown EXIT
}

gui_teardown() {
  # A program still running here has failed its test; end it so the display can stop.
  if [[ -n $app_pid ]] && app_running "$app_pid"; then
    kill -KILL "$app_pid" 2>/dev/null
  fi
  stop_virtual_display
}

# app_running PID: true while PID exists and has not exited (a zombie has exited). The shell reads the
# state itself, so a look starts no process; it follows the command name in parentheses.
app_running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# start_app [ARGS...]: starts Tarnwick in the background; sets app_pid and app_stderr.
start_app() {
  app_stderr=$(mktemp)
  "$TARNWICK_APP" "$@" 2>"$app_stderr" &
  app_pid=$!
}

# wait_exit PID SECONDS: sets exit_code once PID ends; returns 1 if it is still running.
# Not for $(...): only this shell can collect its own child's exit code.
wait_exit() {
  local pid=$1 seconds=$2
  for _ in $(seq $((seconds * 20))); do
    if ! app_running "$pid"; then
      wait "$pid"
      exit_code=$?
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# panel_window SECONDS: the id of the program's window showing the panel at its first size.
panel_window() { wait_for_window_of_size Tarnwick "$panel_width" "$panel_height" "$1"; }

# start_app_window [ARGS...]: Tarnwick started, window set to its panel's window (see panel_window).
start_app_window() {
  start_app "$@"
  window=$(panel_window 30) || {
    fail "the program did not show one window, titled Tarnwick, at 400 x 200"
    cat "$app_stderr" >&2
    finish
  }
}

# expect_clean_exit HOW PID: the program ends with exit code 0 within 10 s, leaves no window, prints no crash.
expect_clean_exit() {
  local how=$1 pid=$2
  if ! wait_exit "$pid" 10; then
    fail "$how: the program is still running 10 s later"
    return
  fi
  expect "$how: exit code 0 (was $exit_code)" test "$exit_code" -eq 0
  expect "$how: no Tarnwick window is left" test -z "$(xdotool search --name '^Tarnwick$' 2>/dev/null)"
  expect_quiet_stderr "$how" "$app_stderr"
}

# expect_quiet_stderr HOW FILE: FILE, a program's stderr, shows no crash and none of a debug build's
# reports: a JUCE assertion ("JUCE Assertion failure in ...") or, as it ends, the leak detector's
# "*** Leaked objects detected". They only reach this file, not the test's output.
expect_quiet_stderr() {
  if grep -Eiq 'segmentation|abort|core dumped|assert|terminate called|double free|leaked' "$2"; then
    fail "$1: crash output on stderr: $(cat "$2")"
  else
    pass "$1: no crash output on stderr"
  fi
}

# client_list: the window manager's list of managed windows, e.g. "0x40000f".
client_list() {
  xprop -root _NET_CLIENT_LIST | sed -n 's/.*# //p'
}

# window_gone_once LOG ID: LOG (from xprop -root -spy _NET_CLIENT_LIST) first lists window ID,
# then stops listing it, and never lists it again.
window_gone_once() {
  awk -v id="$(printf '0x%x' "$2")" '
    index($0, id " ") || $0 ~ (id "$") { if (gone) back = 1; seen = 1; next }
    seen { gone = 1 }
    END { exit !(seen && gone && !back) }' "$1"
}

# window_geometry ID: sets win_x win_y win_w win_h, the content area's place on the screen.
window_geometry() {
  local info
  info=$(xwininfo -id "$1")
  win_x=$(awk '/Absolute upper-left X:/ {print $NF}' <<<"$info")
  win_y=$(awk '/Absolute upper-left Y:/ {print $NF}' <<<"$info")
  win_w=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
  win_h=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
}

# frame_extents ID: sets frame_left frame_right frame_top frame_bottom from _NET_FRAME_EXTENTS.
frame_extents() {
  local values
  values=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ',')
  read -r frame_left frame_right frame_top frame_bottom <<<"$values"
}

# screenshot ID FILE [GEOMETRY]: saves the window's content once it is painted (the status text is on
# screen) and two captures in a row agree, so no half-drawn frame is checked: in the region WxH+X+Y
# only, when one is given, so that a run reading one part of the window is not held up by another
# part that changes (the progress bar, pass by pass, during an update).
screenshot() {
  local id=$1 file=$2 region=${3:+[$3]} previous="$2.previous.png"
  rm -f "$previous"
  for _ in $(seq 40); do
    # import has been seen to block for good inside the X server (holding its grab): never let it wait long.
    timeout 5 import -window "$id" "$file" 2>/dev/null || { sleep 0.1; continue; }
    if [[ -e $previous ]] && (($(count_pixels "$file" 374x20+18+8 cyan_text) > 0)) &&
      [[ $(compare -metric AE "$file$region" "$previous$region" null: 2>&1) == 0 ]]; then
      rm -f "$previous"
      return 0
    fi
    cp "$file" "$previous"
    sleep 0.1
  done
  rm -f "$previous"
  return 1
}

# count_pixels IMAGE GEOMETRY KIND: how many pixels of the region WxH+X+Y are of KIND:
#   black, not_black, cyan_text (bright cyan), not_cyan_hue (neither black nor a shade of cyan),
#   white_text (bright white), not_grey (any colour other than a shade of grey).
count_pixels() {
  convert "$1" -crop "$2" +repage -depth 8 -format %c histogram:info:- |
    sed -E 's/^ *([0-9]+): *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3 \4/' |
    awk -v kind="$3" '
      function max3(a, b, c) { return a > b ? (a > c ? a : c) : (b > c ? b : c) }
      function min3(a, b, c) { return a < b ? (a < c ? a : c) : (b < c ? b : c) }
      {
        n = $1; r = $2; g = $3; b = $4
        black = (r == 0 && g == 0 && b == 0)
        if (kind == "black") hit = black
        else if (kind == "not_black") hit = !black
        else if (kind == "cyan_text") hit = (r <= 24 && g >= 192 && b >= 192)
        else if (kind == "not_cyan_hue") hit = !(r <= 24 && g - b <= 24 && b - g <= 24)
        else if (kind == "white_text") hit = (min3(r, g, b) >= 200)
        else if (kind == "not_grey") hit = (max3(r, g, b) - min3(r, g, b) > 24)
        else { print "unknown kind " kind > "/dev/stderr"; exit 2 }
        if (hit) total += n
      }
      END { print total + 0 }'
}

# drawn_box IMAGE GEOMETRY: the bounding box WxH+X+Y of the region's non-black pixels, relative to the region.
drawn_box() {
  convert "$1" -crop "$2" +repage -bordercolor black -border 1 -format '%@' info: |
    awk -F'[x+]' '{ printf "%dx%d+%d+%d\n", $1, $2, $3 - 1, $4 - 1 }'
}

# check_panel_image IMAGE WIDTH HEIGHT: the panel's pixels as the layout puts them at WIDTH x HEIGHT (HEIGHT >= 144).
check_panel_image() {
  local image=$1 w=$2 h=$3 masked
  local status="$((w - 26))x20+18+8" version="$((w - 26))x20+18+44"
  local bar="$((w - 16))x20+8+80" button="$((w - 200))x20+100+116"

  expect "image is ${w}x${h}" test "$(convert "$image" -format '%wx%h' info:)" = "${w}x${h}"
  expect "image is opaque, so black is 0xFF000000" test "$(convert "$image" -format '%[opaque]' info:)" = true

  local band="${w}x$((h - band_top))+0+$band_top"
  expect "band y >= $band_top is all black" test "$(count_pixels "$image" "$band" not_black)" -eq 0

  # Everything outside the four widgets' rectangles is background: blank the rectangles, the rest must be black.
  masked=$(mktemp --suffix=.png)
  convert "$image" -fill black \
    -draw "rectangle 18,8 $((w - 9)),27" -draw "rectangle 18,44 $((w - 9)),63" \
    -draw "rectangle 8,80 $((w - 9)),99" -draw "rectangle 100,116 $((w - 101)),135" "$masked"
  expect "black around and between the widgets" test "$(count_pixels "$masked" "${w}x${h}+0+0" not_black)" -eq 0
  rm -f "$masked"

  expect "status label has cyan text" test "$(count_pixels "$image" "$status" cyan_text)" -ge 40
  expect "status label draws only shades of cyan on black" test "$(count_pixels "$image" "$status" not_cyan_hue)" -eq 0
  expect "version label has white text" test "$(count_pixels "$image" "$version" white_text)" -ge 40
  expect "version label draws only shades of grey on black" test "$(count_pixels "$image" "$version" not_grey)" -eq 0

  # The bar and the button fill their rectangles edge to edge (outline included).
  expect "progress bar fills $bar" test "$(drawn_box "$image" "$bar")" = "$((w - 16))x20+0+0"
  expect "update button fills $button" test "$(drawn_box "$image" "$button")" = "$((w - 200))x20+0+0"
}
