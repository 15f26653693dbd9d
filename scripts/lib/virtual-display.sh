# shellcheck shell=bash
# Sourced by scripts that need a desktop on a machine without one: an Xvfb
# display with the openbox window manager. Both stop when the script exits.

# start_virtual_display [WIDTHxHEIGHT]: sets DISPLAY to a fresh Xvfb with openbox running.
start_virtual_display() {
  local size=${1:-1280x800} number fd_file
  fd_file=$(mktemp)
  # Numbers from 100 up: ":0" is where a desktop lives, and where JUCE goes when DISPLAY is unset.
  # The server writes its number to -displayfd only once it listens there itself, so two
  # scripts racing for one number can never both take it.
  for number in $(seq 100 199); do
    [[ -e /tmp/.X$number-lock ]] && continue
    : >"$fd_file"
    Xvfb ":$number" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    virtual_display_xvfb_pid=$!
    while kill -0 "$virtual_display_xvfb_pid" 2>/dev/null && [[ ! -s $fd_file ]]; do sleep 0.05; done
    [[ -s $fd_file ]] && kill -0 "$virtual_display_xvfb_pid" 2>/dev/null && break
    wait "$virtual_display_xvfb_pid" 2>/dev/null || true # it lost the number: try the next
    virtual_display_xvfb_pid=""
  done
  rm -f "$fd_file"
  [[ -n ${virtual_display_xvfb_pid:-} ]] || return 1
  DISPLAY=":$number"
  export DISPLAY

  # openbox is ready once it has claimed the screen's window-manager selection. On a busy
  # machine it has been seen not to come up at all, so it gets three tries of 10 s.
  for _ in 1 2 3; do
    openbox >/dev/null 2>&1 &
    virtual_display_wm_pid=$!
    for _ in $(seq 200); do
      wmctrl -m >/dev/null 2>&1 && break 2
      sleep 0.05
    done
    kill "$virtual_display_wm_pid" 2>/dev/null
    wait "$virtual_display_wm_pid" 2>/dev/null || true
  done
  trap stop_virtual_display EXIT
}

stop_virtual_display() {
  [[ -n ${virtual_display_wm_pid:-} ]] && kill "$virtual_display_wm_pid" 2>/dev/null
  [[ -n ${virtual_display_xvfb_pid:-} ]] && kill "$virtual_display_xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
}

# wait_for_window_of_size NAME WIDTH HEIGHT [SECONDS]: prints the id of the one visible window titled
# exactly NAME once its content is WIDTH x HEIGHT and it has stayed so, and alone, for half a second.
# A program's windows carry its title, and it shows one window, at that size from the first: when two
# windows of the title are visible at once, or the one visible is of another size, it fails at once and
# says what it saw.
wait_for_window_of_size() {
  local name=$1 size=$2x$3 seconds=${4:-20} ids found previous=""
  for _ in $(seq $((seconds * 10))); do
    ids=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | xargs)
    if [[ -z $ids ]]; then
      previous=""
      sleep 0.1
      continue
    fi
    if [[ $ids == *" "* ]]; then
      echo "wait_for_window_of_size: more than one visible window titled $name: $ids" >&2
      return 1
    fi
    found=$(xwininfo -id "$ids" 2>/dev/null | awk '/^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print w "x" h}')
    if [[ $found != "$size" ]]; then
      echo "wait_for_window_of_size: the visible window titled $name ($ids) is $found, not $size" >&2
      return 1
    fi
    if [[ $ids == "$previous" ]]; then
      echo "$ids"
      return 0
    fi
    previous=$ids
    sleep 0.5
  done
  return 1
}
