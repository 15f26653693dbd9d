#!/usr/bin/env bash
# with-private-display.sh PROGRAM [ARGS...]: runs PROGRAM on an Xvfb display of its own
# (with openbox), which stops when PROGRAM ends. A display that cannot be had is a failure.
set -uo pipefail
# shellcheck source=../../scripts/lib/virtual-display.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../../scripts/lib/virtual-display.sh"

if ! start_virtual_display; then
  echo "with-private-display.sh: no Xvfb display could be started" >&2
  exit 1
fi
"$@"
