#!/bin/bash
# The wrapper: the program runs preloaded on a private bus with the device,
# gets any earlier LD_PRELOAD too, its exit code comes back, and nothing the
# wrapper started outlives it.
#   check-run-with-virtual-midi.sh BUILD_DIR
set -u
export TARNWICK_BUILD_DIR="$1"
wrapper="$1/testbed/run-with-virtual-midi"
fail() { echo "FAIL: $*"; exit 1; }
unset TARNWICK_MIDI_DIR

out=$("$wrapper" -- aconnect -l) || fail "aconnect -l failed"
echo "$out" | grep -q "^client 0: 'System' \[type=kernel\]$" || fail "no System client in: $out"
echo "$out" | grep -q "^    0 'Tarnwick        '$" || fail "no Tarnwick port in: $out"

out=$("$wrapper" --no-device -- aconnect -l)
echo "$out" | grep -q Tarnwick && fail "--no-device still started a device"

"$wrapper" --device-args "--name Other" -- aconnect -l | grep -q "^    0 'Other " || fail "--device-args not passed"

"$wrapper" -- sh -c 'exit 7'
[ $? = 7 ] || fail "exit code not passed through"

# Keeps an earlier LD_PRELOAD (here a harmless second copy of libc's loader path).
earlier=/lib/x86_64-linux-gnu/libdl.so.2
got=$(LD_PRELOAD=$earlier "$wrapper" --no-device -- printenv LD_PRELOAD)
case "$got" in
  *libtarnwick-seqshim.so:$earlier) ;;
  *) fail "LD_PRELOAD was '$got'" ;;
esac

# Private directory, removed afterwards, and no bus left behind.
report=$("$wrapper" -- sh -c '
  stat -c %a "$TARNWICK_MIDI_DIR"; echo "$TARNWICK_MIDI_DIR"
  for p in /proc/[0-9]*; do
    grep -qz "^TARNWICK_MIDI_DIR=$TARNWICK_MIDI_DIR\$" "$p/environ" 2>/dev/null \
      && grep -q tarnwick-midi-bus "$p/cmdline" 2>/dev/null && echo "${p#/proc/}"
  done')
mode=$(echo "$report" | sed -n 1p); path=$(echo "$report" | sed -n 2p); bus=$(echo "$report" | sed -n 3p)
[ "$mode" = 700 ] || fail "bus directory mode $mode"
[ -n "$bus" ] || fail "no bus found while the program ran"
[ -e "$path" ] && fail "$path left behind"
kill -0 "$bus" 2>/dev/null && fail "bus $bus left running"

# A bus refuses a directory that others may enter.
open_dir=$(mktemp -d); chmod 755 "$open_dir"
TARNWICK_MIDI_DIR=$open_dir "$1/testbed/seqbus/tarnwick-midi-bus" 2>/dev/null && fail "bus accepted a 0755 directory"
rmdir "$open_dir"
echo "ok"
