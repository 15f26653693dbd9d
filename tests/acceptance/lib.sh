# shellcheck shell=bash
# Shared functions for the acceptance runs: the unchanged Tarnwick binary on a virtual display
# (Xvfb + openbox) against the virtual MIDI system (bus, stand-in, virtual device), driven only
# from outside: clicks, window-manager requests, signals and the device's own commands.
# Sourced by the run scripts, on top of tests/gui/lib.sh.
#
# Environment: TARNWICK_BUILD_DIR (default build/ of this tree) gives the bus, device and stand-in;
# TARNWICK_APP (default $TARNWICK_BUILD_DIR/app/Tarnwick) the program; TARNWICK_ACCEPTANCE_ARTIFACTS
# (default $TARNWICK_BUILD_DIR/tests/acceptance/artifacts) where each run keeps its screenshots,
# the device's record and a summary, in a folder named after the run; TARNWICK_CLICK_DELAY_MS (default
# 0) how long a run that updates waits, once the device shows connected, before it clicks Update: the
# passes and the frames then fall elsewhere against the clock, as on a machine that starts slower.
# shellcheck disable=SC2034 # globals set here (device_*, bar_*, ocr_*) are for the run scripts
# shellcheck disable=SC2119,SC2120 # device_start and start_app take optional arguments

acceptance_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$acceptance_lib_dir/../.." && pwd)
build_dir=${TARNWICK_BUILD_DIR:-$source_root/build}
TARNWICK_APP=${TARNWICK_APP:-$build_dir/app/Tarnwick}
run_name=$(basename "$0" .sh)${run_variant:+-$run_variant}
TARNWICK_GUI_ARTIFACTS=${TARNWICK_ACCEPTANCE_ARTIFACTS:-$build_dir/tests/acceptance/artifacts}/$run_name
export TARNWICK_APP TARNWICK_GUI_ARTIFACTS

# shellcheck source=../gui/lib.sh
source "$acceptance_lib_dir/../gui/lib.sh"
# shellcheck source=firmware-table.sh
source "$acceptance_lib_dir/firmware-table.sh"

# A display that stops answering must fail the run, not stall it: every X client call is bounded.
for x_tool in import xwininfo xdotool wmctrl; do
  if x_tool_path=$(type -P "$x_tool"); then
    eval "$x_tool() { timeout 15 '$x_tool_path' \"\$@\"; }"
  fi
done
unset x_tool x_tool_path

bus_bin=$build_dir/testbed/seqbus/tarnwick-midi-bus
shim_lib=$build_dir/testbed/seqshim/libtarnwick-seqshim.so
device_bin=$build_dir/testbed/device/tarnwick-virtual-device
# The window recorder (tests/tools/) also reads CLOCK_MONOTONIC, the clock of the device's record.
recorder_bin=$build_dir/tests/tools/tarnwick-window-recorder

# The panel's rectangles at 400 x 200 (updater/PanelLayout.cpp), as ImageMagick geometries.
readonly status_geometry=374x20+18+8 version_geometry=374x20+18+44
readonly bar_geometry=384x20+8+80 button_geometry=200x20+100+116
readonly bar_x=8 bar_width=384 button_centre_x=200 button_centre_y=126

# Texts the panel shows, and the virtual device's versions (its defaults).
readonly text_not_connected="Tarnwick Not Connected" text_updating="Tarnwick Updating"
readonly text_connected_old="Tarnwick Connected : 1.0.99 b31" text_connected_new="Tarnwick Connected : 1.1.00 b32"

# How long a run waits for a status to show on screen. A loaded machine takes seconds for each
# screenshot and its OCR, and the panel does not repaint during its pauses; a wait ends as soon as
# the status reads right, so only a run that fails waits this long.
readonly status_wait_s=60

click_delay_ms=${TARNWICK_CLICK_DELAY_MS:-0}
[[ $click_delay_ms =~ ^[0-9]+$ ]] || {
  echo "TARNWICK_CLICK_DELAY_MS must be a whole number of ms, not '$click_delay_ms'" >&2
  exit 2
}
click_delay_s=$(awk -v ms="$click_delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')

midi_dir=""
bus_pid=""
device_pid=""
device_fd=""
device_record=""
device_out=""
summary=""
run_started=$(date +%s%N)
app_count=0

# note TEXT: a line for the run's summary file and the log.
note() {
  echo "$*"
  [[ -n $summary ]] && echo "$*" >>"$summary"
}

elapsed() { echo "$((($(date +%s%N) - run_started) / 1000000))"; }

# monotonic_ns: now on CLOCK_MONOTONIC, as the device stamps its record.
monotonic_ns() { "$recorder_bin" --now; }

# acceptance_setup: skips (77) when a tool, a binary or the display is missing or another Tarnwick runs;
# then starts the display and a private bus.
acceptance_setup() {
  command -v tesseract >/dev/null || skip "tesseract is not installed (scripts/install-deps installs it)"
  local f
  for f in "$bus_bin" "$shim_lib" "$device_bin" "$recorder_bin" "$firmware_table"; do
    [[ -e $f ]] || skip "$f not found (build the project or set TARNWICK_BUILD_DIR)"
  done
  # Read once: the functions that look for it in the record run again and again while a run polls.
  update_start=$(update_start_hex)
  gui_setup
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  summary=$artifacts/summary.txt
  : >"$summary"
  trap acceptance_teardown EXIT

  midi_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-acceptance.XXXXXX")
  chmod 700 "$midi_dir"
  export TARNWICK_MIDI_DIR=$midi_dir
  "$bus_bin" >"$artifacts/bus.log" 2>&1 &
  bus_pid=$!
  for _ in $(seq 100); do
    [[ -S $midi_dir/bus.sock ]] && break
    sleep 0.05
  done
  [[ -S $midi_dir/bus.sock ]] || skip "the virtual MIDI bus did not start"
  note "run $run_name on $DISPLAY, bus in $midi_dir"
}

acceptance_teardown() {
  device_stop
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  bus_pid=""
  [[ -n $midi_dir ]] && rm -rf "$midi_dir"
  gui_teardown
}

# device_start [ARGS...]: starts the virtual Tarnwick (plugged) with its record in the artifacts.
device_start() {
  device_record=$artifacts/device-record.txt
  device_out=$artifacts/device-out.txt
  rm -f "$device_record" "$midi_dir/device.in"
  mkfifo -m 600 "$midi_dir/device.in"
  LD_PRELOAD="$shim_lib${LD_PRELOAD:+:$LD_PRELOAD}" "$device_bin" --record "$device_record" "$@" \
    <"$midi_dir/device.in" >"$device_out" 2>&1 &
  device_pid=$!
  exec {device_fd}>"$midi_dir/device.in"
  for _ in $(seq 100); do
    grep -q '^ready' "$device_out" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the virtual device did not start: $(cat "$device_out")"
  finish
}

# device_command LINE: sends one command and waits until the device confirms it.
device_command() {
  local before
  before=$(grep -cxF "ok $1" "$device_out")
  echo "$1" >&"$device_fd"
  for _ in $(seq 100); do
    (($(grep -cxF "ok $1" "$device_out") > before)) && return 0
    sleep 0.05
  done
  fail "the device did not confirm '$1'"
  return 1
}

device_stop() {
  [[ -n $device_pid ]] || return 0
  # Children started since hold the FIFO open too, so end it by command rather than by end of input.
  { echo quit >&"$device_fd"; } 2>/dev/null
  exec {device_fd}>&-
  for _ in $(seq 40); do
    kill -0 "$device_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$device_pid" 2>/dev/null
  wait "$device_pid" 2>/dev/null
  device_pid=""
}

# wait_device_output PATTERN SECONDS: true once a line of the device's output matches PATTERN.
wait_device_output() {
  for _ in $(seq $(($2 * 10))); do
    grep -qE "$1" "$device_out" && return 0
    sleep 0.1
  done
  return 1
}

# start_app [ARGS...]: Tarnwick with the stand-in in front of any earlier LD_PRELOAD; sets app_pid and
# app_stderr (kept in the artifacts). Replaces tests/gui/lib.sh's version, which start_app_window calls.
start_app() {
  app_count=$((app_count + 1))
  app_stderr=$artifacts/app-$app_count-stderr.txt
  LD_PRELOAD="$shim_lib${LD_PRELOAD:+:$LD_PRELOAD}" "$TARNWICK_APP" "$@" 2>"$app_stderr" &
  app_pid=$!
}

# capture FILE [GEOMETRY]: a settled screenshot of the window's content, in the region when one is given
# (tests/gui/lib.sh), else a plain one.
capture() {
  screenshot "$window" "$@" || import -window "$window" "$1" 2>/dev/null
}

# expect_settled_frame NAME: a screenshot of the whole window, saved as NAME.png once two in a row
# agree. The status, the button and the bar each reach the screen when their own repaint
# comes (the bar's from a timer of its own), so a frame settled on one region may hold another as it
# was a moment before; a whole settled frame holds them as the last pass left them.
expect_settled_frame() {
  screenshot "$window" "$artifacts/$1.png" || fail "the window did not settle into one frame ($1.png)"
}

# ocr_text IMAGE GEOMETRY: the text tesseract reads in the region, whitespace squeezed. The region is
# cut out, made grey, negated (light text on black becomes dark on white), scaled 4x and thresholded.
ocr_text() {
  convert "$1" -crop "$2" +repage -colorspace Gray -negate -filter Triangle -resize 400% \
    -threshold 55% -bordercolor white -border 16 png:- 2>/dev/null |
    tesseract stdin stdout --psm 7 -l eng 2>/dev/null |
    tr -s '[:space:]' ' ' | sed -E 's/^ //; s/ $//'
}

# normalise TEXT: whitespace squeezed, and spaces around ':' made one on each side.
normalise() {
  tr -s '[:space:]' ' ' <<<"$1" | sed -E 's/ ?: ?/ : /g; s/^ //; s/ $//'
}

# status_is IMAGE EXPECTED: the status label reads EXPECTED; sets ocr_status to what was read.
status_is() {
  ocr_status=$(ocr_text "$1" "$status_geometry")
  [[ $(normalise "$ocr_status") == "$(normalise "$2")" ]]
}

# wait_status EXPECTED [NAME]: takes fresh screenshots, for status_wait_s at most, until the status reads
# EXPECTED; keeps the matching one as NAME.png. Sets status_seen_ms (since the run began) and ocr_status
# (the last text read).
wait_status() {
  local expected=$1 name=${2:-status} file deadline
  file=$artifacts/$name.png
  deadline=$(($(date +%s) + status_wait_s))
  while :; do
    if capture "$file" "$status_geometry" && status_is "$file" "$expected"; then
      status_seen_ms=$(elapsed)
      return 0
    fi
    (($(date +%s) >= deadline)) && break
    sleep 0.2
  done
  status_seen_ms=$(elapsed)
  return 1
}

# expect_status EXPECTED NAME: wait_status as a check.
expect_status() {
  if wait_status "$@"; then
    pass "status reads '$1' (at $((status_seen_ms / 1000)).$(((status_seen_ms % 1000) / 100)) s)"
    note "t=${status_seen_ms}ms status '$ocr_status' ($2.png)"
  else
    fail "status never read '$1' within $status_wait_s s; last read '$ocr_status' ($2.png)"
    note "t=${status_seen_ms}ms status NOT '$1', read '$ocr_status'"
  fi
}

# bar_fill IMAGE: how many columns of the progress bar hold its fill colour (0 for an empty bar). Two
# pixels a column at least: the rounded ends' edge pixels, black blended into the background, come close.
bar_fill() {
  local colour
  colour=$(bar_fill_colour)
  convert "$1" -crop "$bar_geometry" +repage -depth 8 txt:- 2>/dev/null |
    awk -v want="$colour" -F'[ ,:()]+' '
      NR > 1 { split(want, c, ","); x = $1
        if ($3 - c[1] <= 2 && c[1] - $3 <= 2 && $4 - c[2] <= 2 && c[2] - $4 <= 2 && $5 - c[3] <= 2 && c[3] - $5 <= 2)
          hits[x]++ }
      END { n = 0; for (x in hits) if (hits[x] >= 2) n++; print n }'
}

# bar_fill_colour: the bar's fill colour as R,G,B (JUCE's dark look; its background is 38,50,56).
bar_fill_colour() { echo "${bar_colour:-24,31,34}"; }

# button_enabled IMAGE: the Update button's caption is drawn at full strength (a disabled one is dimmed).
button_enabled() {
  (($(count_pixels "$1" "$button_geometry" white_text) >= 20))
}

# click_update: a left click in the middle of the Update button, at its place on the screen, then the
# pointer moves off the panel so no hover highlight stays in the pictures.
click_update() {
  window_geometry "$window"
  xdotool mousemove --sync $((win_x + button_centre_x)) $((win_y + button_centre_y)) click 1
  xdotool mousemove --sync $((win_x + panel_width + 40)) $((win_y + panel_height + 40))
}

# record_messages: the messages of the device's record, one hex line each, without times or notes.
record_messages() {
  grep -v '^#' "$device_record" | cut -d' ' -f2- | tr -d ' '
}

# version_request_stamps [since-plug]: the device's time stamp (ns) of each version request in its record,
# in order; with since-plug, only those after its last "# plugged" line.
version_request_stamps() {
  awk -v prefix="$(version_request_prefix)" -v since_plug="${1:+1}" '
    since_plug && /^# plugged / { n = 0; next }
    /^#/ { next }
    { bytes = ""; for (i = 2; i <= NF; i++) bytes = bytes $i }
    index(bytes, prefix) == 1 { stamps[++n] = $1 }
    END { for (i = 1; i <= n; i++) print stamps[i] }' "$device_record"
}

# The bounds on the gaps between passes of the panel's 2000 ms timer: the silent-device run says why.
readonly shortest_timer_gap_ms=1600 longest_mean_timer_gap_ms=2250

# at_least MIN VALUE...: true when every VALUE is a number of at least MIN; at_most MAX VALUE...: a
# number of at most MAX. An empty or other VALUE makes either false.
compare_numbers() {
  awk -v sign="$1" 'BEGIN { for (i = 2; i < ARGC; i++)
      if (ARGV[i] !~ /^-?[0-9]+([.][0-9]+)?$/ || sign * (ARGV[i] - ARGV[1]) < 0) exit 1 }' "${@:2}"
}
at_least() { compare_numbers 1 "$@"; }
at_most() { compare_numbers -1 "$@"; }

# expect_timer_period GAP...: three gaps (ms) at least, each at least shortest_timer_gap_ms, and their
# mean at most longest_mean_timer_gap_ms.
expect_timer_period() {
  local mean
  mean=$(awk 'BEGIN { for (i = 1; i < ARGC; i++) sum += ARGV[i]; if (ARGC > 1) printf "%.1f", sum / (ARGC - 1) }' "$@")
  expect "three gaps at least to judge the period ($#)" test "$#" -ge 3
  expect "every gap of the timer is at least $shortest_timer_gap_ms ms ($*)" at_least "$shortest_timer_gap_ms" "$@"
  expect "the mean gap ($mean ms) is at most $longest_mean_timer_gap_ms ms" at_most "$longest_mean_timer_gap_ms" "$mean"
}

# table_messages_received: how many messages arrived after the last update-start, notes not counted.
table_messages_received() {
  record_messages | awk -v start="$update_start" '$0 == start { n = 0; seen = 1; next } seen { n++ } END { print n + 0 }'
}

# How late the device may stamp a message that it received, on a busy machine (the device tests saw
# 50 ms at the most): a gap between two of its stamps may come out up to this much short.
readonly latest_stamp_ms=100

# update_start_stamps: the device's stamp (ns) of the last update-start message, then of each message
# after it, one a line.
update_start_stamps() {
  awk -v start="$update_start" '
    /^#/ { next }
    { bytes = ""; for (i = 2; i <= NF; i++) bytes = bytes $i }
    bytes == start { n = 0; seen = 1 }
    seen { stamps[++n] = $1 }
    END { for (i = 1; i <= n; i++) print stamps[i] }' "$device_record"
}

# update_start_to_first_table_ms: the ms between the update-start message's stamp and the first table
# message's; nothing when no table message came.
update_start_to_first_table_ms() {
  update_start_stamps | awk 'NR == 1 { start = $1 } NR == 2 { printf "%.1f", ($1 - start) / 1e6 }'
}

# table_gaps_ms FIRST LAST: the gaps (ms) between consecutive stamps of table messages FIRST to LAST
# (counted from 1), one a line.
table_gaps_ms() {
  update_start_stamps | awk -v first="$(($1 + 1))" -v last="$(($2 + 1))" '
    NR > first && NR <= last { printf "%.1f\n", ($1 - previous) / 1e6 } { previous = $1 }'
}

# wait_table_messages COUNT SECONDS: true once at least COUNT table messages have arrived.
wait_table_messages() {
  for _ in $(seq $(($2 * 10))); do
    (($(table_messages_received) >= $1)) && return 0
    sleep 0.1
  done
  return 1
}

# expect_table_in_order: after the update-start the record holds exactly the firmware table's messages,
# byte for byte and in order, and nothing else in between.
expect_table_in_order() {
  local received=$artifacts/received-after-update-start.hex expected=$artifacts/table.hex
  record_messages | awk -v start="$update_start" '$0 == start { seen = 1; next } seen' |
    head -n "$table_messages" >"$received"
  table_hex >"$expected"
  expect "the record holds one update-start message" test "$(record_messages | grep -cxF "$update_start")" -eq 1
  expect "the record holds the $table_messages table messages in order, byte for byte" cmp -s "$expected" "$received"
  note "table messages received after the update-start: $(wc -l <"$received") (expected $table_messages)"
}

# expect_update_ok: the device's note of a complete update, with the stand-in image's checksum.
expect_update_ok() {
  local line checksum image
  line=$(grep -m1 '^# update ok' "$device_record")
  note "device: ${line:-no 'update ok' note}"
  expect "the device noted a complete update of 511 blocks, 261416 bytes, the stand-in image" \
    grep -qE '^# update ok blocks=511 bytes=261416 checksum=[0-9a-f]{8} stand-in=yes$' <<<"$line"
  expect "the device noted no failed update" test "$(grep -c '^# update failed' "$device_record")" -eq 0
  # The checksum, worked out here on our own: CRC-32 of the stand-in image, as gzip's trailer carries it.
  if [[ -x $build_dir/tarnwick-pack-firmware ]]; then
    image=$artifacts/stand-in-image.bin
    "$build_dir/tarnwick-pack-firmware" --stand-in-image "$image" >/dev/null
    checksum=$(gzip -c "$image" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n')
    expect "the device's checksum is CRC-32 of the stand-in image ($checksum)" grep -q "checksum=$checksum " <<<"$line"
  fi
}

# connect_and_click_update: the device plugged, the window up showing it, and a click on Update.
connect_and_click_update() {
  device_start
  start_app_window
  expect_status "$text_connected_old" connected
  sleep "$click_delay_s"
  click_update
  click_ms=$(elapsed)
  note "t=${click_ms}ms clicked Update (held back $click_delay_ms ms)"
}

# connect_and_start_update [MESSAGES]: connect_and_click_update, then "Tarnwick Updating", and at least
# MESSAGES table messages (default 60: two passes) at the device.
connect_and_start_update() {
  local messages=${1:-60}
  connect_and_click_update
  expect_status "$text_updating" updating
  if wait_table_messages "$messages" 20; then
    pass "the device has $(table_messages_received) table messages"
  else
    fail "the device has only $(table_messages_received) table messages 20 s after the click"
  fi
  note "t=$(elapsed)ms table messages at the device: $(table_messages_received)"
}

# table_messages_after_note NOTE: how many firmware table messages the record holds after its last
# "# NOTE" line.
table_messages_after_note() {
  awk -v note="# $1" -v prefix="$(xxd -p -l 4 "$firmware_table" | sed 's/../& /g; s/ $//') 00 60" '
    $0 == note { n = 0; next }
    /^#/ { next }
    { sub(/^[0-9]+ /, ""); if (index($0, prefix) == 1) n++ }
    END { print n + 0 }' "$device_record"
}

# bus_clients: the bus's clients and their connections as aconnect sees them (alsa-utils).
bus_clients() {
  LD_PRELOAD="$shim_lib${LD_PRELOAD:+:$LD_PRELOAD}" timeout 10 aconnect -l 2>&1
}

# same_region IMAGE1 IMAGE2 GEOMETRY: the region's pixels are identical in both images.
same_region() {
  local a b result
  a=$(mktemp --suffix=.png) b=$(mktemp --suffix=.png)
  convert "$1" -crop "$3" +repage "$a" && convert "$2" -crop "$3" +repage "$b"
  result=$(compare -metric AE "$a" "$b" null: 2>&1)
  rm -f "$a" "$b"
  [[ $result == 0 ]]
}

# not COMMAND...: true when COMMAND fails, for expect.
not() { ! "$@"; }

