#!/usr/bin/env bash
# Fails unless a library exports exactly the expected names, as a loader sees them.
# Usage: check-exports.sh <library> <nm or objdump> <expected name>...
set -euo pipefail
library=$1
lister=$2
shift 2

if [[ $(basename "$lister") == *objdump* ]]; then
  # A PE file's export names: the rows "\t[   0] Name" under "[Ordinal/Name Pointer] Table",
  # up to the next empty line.
  listing=$("$lister" -p "$library")
  exported=$(awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
                  table && /^$/ { exit }
                  table && /^\t\[ *[0-9]+\] ./ { sub(/^\t\[ *[0-9]+\] /, ""); print }' <<<"$listing")
else
  # ELF dynamic symbols, "<name> <type> <address> [<size>]" for each one the library defines.
  listing=$("$lister" -D --defined-only --format=posix "$library")
  exported=$(sed -nE 's/^([^ ]+) [A-Za-z] .*/\1/p' <<<"$listing")
fi
exported=$(LC_ALL=C sort <<<"$exported")
expected=$(printf '%s\n' "$@" | LC_ALL=C sort)

if [ "$exported" != "$expected" ]; then
  echo "$library exports" >&2
  sed 's/^/  /' <<<"$exported" >&2
  echo "expected" >&2
  sed 's/^/  /' <<<"$expected" >&2
  exit 1
fi
echo "$library exports exactly the $# expected names"
