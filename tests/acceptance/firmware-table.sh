# shellcheck shell=bash
# The firmware table that the program embeds, and the messages built on its manufacturer prefix, as
# one hex line a message. Sourced by tests/acceptance/lib.sh and by the bar's judge.
# shellcheck disable=SC2034 # firmware_table and table_messages are for the scripts that source this

firmware_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/updater/firmware/tarnwick-firmware.syx
readonly table_messages=513

# table_hex: the firmware table's messages, one hex line each, as the program embeds them.
table_hex() {
  xxd -p -c 1 "$firmware_table" | awk '{ line = line $0 } $0 == "f7" { print line; line = "" } END { if (line != "") print line }'
}

# The update-start message: the table's manufacturer prefix, then 00 6F 7E 7E F7.
update_start_hex() { echo "$(xxd -p -l 4 "$firmware_table")006f7e7ef7"; }

# The version request's start: the table's manufacturer prefix, then 00 11 7E 04.
version_request_prefix() { echo "$(xxd -p -l 4 "$firmware_table")00117e04"; }
