#!/usr/bin/env bash
# Fails when a program or library of the recorder carries code of the simulated reader: a symbol
# in the simulator's namespace, tolvexsim, in its symbol table. What the recorder shares with the
# simulator (the card model and the text helpers under reader/) is in the reader's namespace,
# tolvex. The search is first shown to find the simulator's symbols in the simulator itself, and
# each file checked must show symbols of the recorder's own namespace, tolvexrec, so that a file
# whose symbol table cannot be read does not pass for a clean one.
# Usage: check-no-simulator-code.sh <nm> <the simulated reader> <recorder file>...
set -euo pipefail
nm=$1
simulator=$2
shift 2

symbols() {
  "$nm" -C --defined-only "$1"
}

if ! grep -q 'tolvexsim::' <<<"$(symbols "$simulator")"; then
  echo "the search finds no symbol of namespace tolvexsim in the simulator $simulator" >&2
  exit 1
fi
for file in "$@"; do
  listing=$(symbols "$file")
  if ! grep -q 'tolvexrec::' <<<"$listing"; then
    echo "$file: no symbol of namespace tolvexrec: its symbol table cannot be checked" >&2
    exit 1
  fi
  found=$(grep 'tolvexsim::' <<<"$listing" || true)
  if [ -n "$found" ]; then
    echo "$file carries code of the simulated reader:" >&2
    head -20 <<<"$found" >&2
    exit 1
  fi
done
echo "no simulator code in $*"
