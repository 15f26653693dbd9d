#!/bin/bash
# Compares the shim's exports with what programs import from the sequencer API.
#   check-shim-exports.sh exact SHIM PROGRAM...   every snd_seq_* the programs
#       import is exported, and nothing else is, beyond the marker and the write journal
#   check-shim-exports.sh covers SHIM PROGRAM     the program's imports are all
#       exported; exit 77 (skip) when PROGRAM has not been built
set -u
mode="$1" shim="$2"
shift 2
imports() { nm -D --undefined-only "$@" | awk '{print $2}' | sed 's/@.*//' | grep '^snd_seq_' | sort -u; }
exports=$(nm -D --defined-only "$shim" | awk '{print $3}' | sed 's/@.*//' | sort -u)

if [ "$mode" = covers ] && [ ! -e "$1" ]; then
  echo "SKIP: $1 is not built"
  exit 77
fi
needed=$(imports "$@")
missing=$(comm -23 <(echo "$needed") <(echo "$exports"))
status=0
if [ -n "$missing" ]; then
  echo "imported by $* but not defined by the shim:"; echo "$missing"; status=1
fi
if [ "$mode" = exact ]; then
  extra=$(comm -13 <(printf '%s\ntarnwick_seqshim_loaded\ntarnwick_seqshim_write_journal\n' "$needed" | sort -u) <(echo "$exports"))
  if [ -n "$extra" ]; then
    echo "exported by the shim but imported by none of $*:"; echo "$extra"; status=1
  fi
fi
[ $status = 0 ] && echo "$(echo "$needed" | wc -l) sequencer functions checked"
exit $status
