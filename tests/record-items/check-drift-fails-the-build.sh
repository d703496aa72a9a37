#!/usr/bin/env bash
# Proves that the record's item table stops the build when it and the record's struct drift apart:
# copies of reader/Tolvex.h and reader/TolvexRecordItems.h, compiled as C and as C++, first as they
# are (they must compile), then with one field of the struct narrower and with one more field (each
# must fail with the check that names it).
# Usage: check-drift-fails-the-build.sh <reader/> <C compiler> <C++ compiler> <scratch folder>
set -uo pipefail
reader_dir=$1 c_compiler=$2 cxx_compiler=$3 work_dir=$4
interface=$(cat "$reader_dir/Tolvex.h"; printf x)
interface=${interface%x}
problems=""

# Compiles a file including the table against the given text as Tolvex.h; sets `output` and
# returns the compiler's status.
compile_with() {
  local header_text=$1 language=$2 dir=$work_dir/$2 source compiler
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '%s' "$header_text" >"$dir/Tolvex.h"
  cp "$reader_dir/TolvexRecordItems.h" "$dir/"
  if [ "$language" = c ]; then
    source=$dir/items.c
    compiler=("$c_compiler")
  else
    source=$dir/items.cpp
    compiler=("$cxx_compiler" -std=c++17)
  fi
  printf '#include "TolvexRecordItems.h"\n' >"$source"
  output=$("${compiler[@]}" -fsyntax-only "$source" 2>&1)
}

narrower=${interface//"char Track2[256];"/"char Track2[252];"}
longer=${interface//"int32_t CardSwipeStatus;"/"int32_t CardSwipeStatus;"$'\n'"    int32_t Unlisted;"}
if [ "$narrower" = "$interface" ] || [ "$longer" = "$interface" ]; then
  echo "Tolvex.h no longer has the fields this check changes" >&2
  exit 1
fi

for language in c cxx; do
  if ! compile_with "$interface" $language; then
    problems+="  $language: the table does not compile against the real record:"$'\n'"$output"$'\n'
  fi
  if compile_with "$narrower" $language || [[ $output != *"Track2 width"* ]]; then
    problems+="  $language: a narrower Track2 was not stopped by its width check:"$'\n'"$output"$'\n'
  fi
  if compile_with "$longer" $language || [[ $output != *"the items fill the whole record"* ]]; then
    problems+="  $language: a field missing from the table was not stopped:"$'\n'"$output"$'\n'
  fi
done

if [ -n "$problems" ]; then
  printf "The record's item table does not guard the record:\n%s" "$problems" >&2
  exit 1
fi
echo "the item table stops a drifted record, in C and in C++"
