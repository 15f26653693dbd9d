#!/usr/bin/env bash
# quit-during-update.sh close|signals|term-in-pause: the program is asked to quit while it updates:
#   close          through the window manager (WM_DELETE_WINDOW), in the middle of a pass;
#   signals        ten quit signals 13 ms apart, TERM and INT in turn, in the middle of a pass,
#                  as a service manager or a few presses of Ctrl-C send them;
#   term-in-pause  one SIGTERM 200 ms into the click's 1000 ms pause after the update-start message.
# What is under way lasts its full time: by the device's stamps the pass keeps its 50 ms after each
# table message, and no table message comes sooner than 1000 ms after the update-start message.
# Then the program exits with code 0, its client and its connection to the device leave the bus, and
# the device receives nothing more.
how=${1:?usage: quit-during-update.sh close|signals|term-in-pause}
run_variant=$how
source "$(dirname "$0")/lib.sh"
acceptance_setup

# note_bus_before: the bus's clients while the program updates, which the end compares with.
note_bus_before() {
  bus_clients >"$artifacts/bus-before.txt"
  expect "the program's output is connected to the device" grep -q 'Connected From' "$artifacts/bus-before.txt"
}

# table_messages_before NS: how many table messages the device stamped before NS.
table_messages_before() { update_start_stamps | tail -n +2 | awk -v ns="$1" '$1 < ns { n++ } END { print n + 0 }'; }

# signal_storm: ten quit signals to the program, TERM and INT in turn, 13 ms apart. The gaps are read
# timeouts on a pipe that never has data, as a sleep process each would take far longer on a loaded machine.
signal_storm() {
  local i idle_fd
  exec {idle_fd}<> <(:)
  storm_first_ns=$(monotonic_ns)
  for i in $(seq 10); do
    if ((i % 2)); then kill -TERM "$app_pid"; else kill -INT "$app_pid"; fi
    pause_for_ns 13000000 "$idle_fd"
  done
  storm_last_ns=$(monotonic_ns)
  exec {idle_fd}>&-
}

# wait_mid_pass: until the device has table messages 3 to 15 of a pass (the second or a later one), so
# that the message thread is busy sending, with at least 750 ms of the pass still to come; a loaded
# machine reads the status late, when the update may be passes further on. Sets pass_first, the
# number of the pass's first table message (counted from 1).
wait_mid_pass() {
  local n
  for _ in $(seq 400); do
    n=$(table_messages_received)
    if ((n % 30 >= 3 && n % 30 <= 15)); then
      pass_first=$((n - n % 30 + 1))
      return 0
    fi
    sleep 0.05
  done
  fail "the device's table messages never stood in the middle of a pass ($n)" && finish
}

# ask_mid_pass: the program asked to quit as $how says, in the middle of a pass from the second on.
ask_mid_pass() {
  connect_and_start_update 45
  note_bus_before
  wait_mid_pass
  at_request=$(table_messages_received)
  case $how in
    close) wmctrl -i -c "$window" ;;
    signals) signal_storm ;;
  esac
  note "t=$(elapsed)ms asked to quit ($how) after $at_request table messages, in the pass from message $pass_first"
}

# expect_pass_whole: the pass that was asked to quit kept every 50 ms pause; judged by its span, which
# only a late stamp of its first message can shorten, so the device's receive jitter cannot fail it.
expect_pass_whole() {
  local last=$((pass_first + 29)) gaps span shortest least=$((29 * 50 - latest_stamp_ms))
  gaps=$(table_gaps_ms "$pass_first" "$last")
  span=$(awk '{ sum += $1 } END { if (NR == 29) printf "%.1f", sum }' <<<"$gaps")
  shortest=$(sort -g <<<"$gaps" | head -n 1)
  note "the pass of table messages $pass_first to $last: span ${span:-?} ms, shortest gap ${shortest:-?} ms; gaps: $(tr '\n' ' ' <<<"$gaps")"
  expect "the pass asked to quit spans at least $least ms, 29 pauses of 50 ms (${span:-fewer than 30 messages})" \
    at_least "$least" "${span:-none}"
  if [[ $how == signals ]]; then
    local after before
    after=$(table_messages_before "$storm_first_ns") before=$(table_messages_before "$storm_last_ns")
    note "the signals went after table message $after and before message $((before + 1))"
    expect "the signals began inside the pass (after table message $after)" at_least "$pass_first" "$after"
    expect "and ended inside it (before table message $((before + 1)))" at_most $((last - 1)) "$before"
  fi
}

# ask_in_update_start_pause: a SIGTERM 200 ms into the click's pause after the update-start message,
# timed from the device's stamp of it (the window does not repaint during the pause). From the moment
# the update-start is seen to the last look at the program, the run starts no process: a loaded machine
# takes tens of ms for each, and the looks must come while the pause surely lasts. The update-start
# message at the device shows that the program's output was connected to it; the program may be gone
# once the pause is over (a quit taken before the timer's next pass ends it there), too soon to ask the bus.
ask_in_update_start_pause() {
  connect_and_click_update
  local start_ns="" idle_fd seen_ns signalled_ns signalled_ms now
  exec {idle_fd}<> <(:)
  for _ in $(seq 2000); do
    start_ns=$(update_start_stamps | head -n 1)
    [[ -n $start_ns ]] && break
    pause_for_ns 5000000 "$idle_fd"
  done
  [[ -n $start_ns ]] || { fail "no update-start message reached the device after the click" && finish; }
  sync_clocks
  read_now && seen_ns=$now
  pause_for_ns $((start_ns + 200000000 - seen_ns)) "$idle_fd"
  kill -TERM "$app_pid"
  read_now && signalled_ns=$now
  expect_running_until_ns $((start_ns + (1000 - latest_stamp_ms) * 1000000)) "$idle_fd"
  exec {idle_fd}>&-

  signalled_ms=$(((signalled_ns - start_ns) / 1000000))
  at_request=$(table_messages_before "$signalled_ns")
  note "t=$(elapsed)ms SIGTERM at most ${signalled_ms} ms after the update-start message (seen at $(((seen_ns - start_ns) / 1000000)) ms), $at_request table messages stamped by then"
  expect "the signal came inside the pause, at most $((1000 - latest_stamp_ms)) ms after the update-start (${signalled_ms} ms)" \
    at_most $((1000 - latest_stamp_ms)) "$signalled_ms"
}

# sync_clocks: the offset from bash's own clock (EPOCHREALTIME, which the shell reads itself) to
# CLOCK_MONOTONIC, the device's clock, taken so that read_now is never early.
sync_clocks() {
  local before=${EPOCHREALTIME//[!0-9]/}
  realtime_to_monotonic_ns=$(($(monotonic_ns) - before * 1000))
}

# read_now: sets now to the time on CLOCK_MONOTONIC (ns), never early, within the shell (sync_clocks first).
read_now() { now=$((${EPOCHREALTIME//[!0-9]/} * 1000 + realtime_to_monotonic_ns)); }

# pause_for_ns NS FD: waits NS (nothing when it is not above 0) on a read timeout of FD, which never has data.
pause_for_ns() {
  (($1 > 0)) || return 0
  local fraction
  printf -v fraction '%09d' $(($1 % 1000000000))
  read -r -t "$(($1 / 1000000000)).$fraction" -u "$2" || :
}

# expect_running_until_ns NS FD: the program keeps its pause, so it is still running at every look that
# ends before NS (a look after NS proves nothing: the pause may be over). FD paces the looks.
expect_running_until_ns() {
  local looks=0 running gone_ms="" now
  while :; do
    app_running "$app_pid" && running=1 || running=0
    read_now
    ((now < $1)) || break
    looks=$((looks + 1))
    ((running)) || { gone_ms=$(((now - start_ns) / 1000000)) && break; }
    pause_for_ns 20000000 "$2"
  done
  note "looked $looks times whether the program still ran in its pause${gone_ms:+; gone at $gone_ms ms}"
  expect "a look came while the pause surely lasted" test "$looks" -gt 0
  expect "the program still ran in its pause at each look${gone_ms:+ (gone $gone_ms ms after the update-start)}" \
    test -z "$gone_ms"
}

case $how in
  close | signals) ask_mid_pass ;;
  term-in-pause) ask_in_update_start_pause ;;
  *) fail "unknown way to quit: $how" && finish ;;
esac
expect_clean_exit "$how during the update" "$app_pid"
note "t=$(elapsed)ms exited with code ${exit_code:-?}"

record_at_exit=$(record_messages | wc -l)
note "table messages sent between the request and the exit (the rest of what was under way): $(($(table_messages_received) - at_request))"
[[ $how == term-in-pause ]] || expect_pass_whole
start_to_first=$(update_start_to_first_table_ms)
if [[ -z $start_to_first ]]; then
  note "no table message came: the program quit before its first pass"
else
  note "update-start to the first table message: $start_to_first ms"
  expect "the first table message came at least $((1000 - latest_stamp_ms)) ms after the update-start message ($start_to_first)" \
    at_least $((1000 - latest_stamp_ms)) "$start_to_first"
fi

sleep 3
expect "nothing reached the device after the exit ($record_at_exit messages before and after)" \
  test "$(record_messages | wc -l)" -eq "$record_at_exit"
expect "the device got no complete update" test "$(grep -c '^# update ok' "$device_record")" -eq 0
clients_after=$(bus_clients)
echo "$clients_after" >"$artifacts/bus-after.txt"
expect "the program's client left the bus, the device's is the only one" test "$(grep -c 'type=user' <<<"$clients_after")" -eq 1
expect "nothing is connected to the device any more" not grep -q 'Connected From' "$artifacts/bus-after.txt"
note "t=$(elapsed)ms done"
finish
