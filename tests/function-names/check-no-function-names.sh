#!/usr/bin/env bash
# Fails when a reader function's name appears in the source of a folder that should know the
# functions only through the function table (reader/TolvexFunctions.h): the session and its tool
# handle each function by what it carries, so that a function added to the table needs no edit
# there. The names are taken from the table itself, as a plain name (ReaderFunction::OpenDevice)
# or exported (TolvexOpenDevice). Only the C and C++ sources are searched, and not their tests:
# expected session lines and tool output name functions as the files do.
# Usage: check-no-function-names.sh <reader/> <folder>...
set -euo pipefail
reader_dir=$1
shift

names=$(sed -nE 's/^ +FUNCTION\(([A-Za-z]+), .*/\1/p' "$reader_dir/TolvexFunctions.h")
count=$(wc -l <<<"$names")
if [ -z "$names" ] || [ "$count" -ne 11 ]; then
  echo "$reader_dir/TolvexFunctions.h: expected the reader's 11 functions, one a line, found $count" >&2
  exit 1
fi
pattern="(Tolvex)?($(paste -sd'|' <<<"$names"))"

# The search must see every name in the forms code would write it, and must not take a word that
# merely contains one (a member called "inNotify", the type DeviceState).
while read -r name; do
  for planted in "ReaderFunction::$name" "\"Tolvex$name\"" "// the Tolvex$name call"; do
    if ! grep -Eqw "$pattern" <<<"$planted"; then
      echo "the search does not find $planted" >&2
      exit 1
    fi
  done
done <<<"$names"
for innocent in '"inNotify"' 'DeviceState *state' 'CardDataState' 'NotifyFn'; do
  if grep -Eqw "$pattern" <<<"$innocent"; then
    echo "the search takes $innocent for a function's name" >&2
    exit 1
  fi
done

found=$(grep -rEnw --exclude-dir=tests --include='*.[ch]' --include='*.cpp' --include='*.hpp' "$pattern" "$@" || true)
if [ -n "$found" ]; then
  echo "reader function names, which only the function table should give here:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
echo "no reader function is named in $*"
