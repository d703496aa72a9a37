#!/usr/bin/env bash
# Proves that the reader's tables stop the build when they and reader/Tolvex.h drift apart: copies of
# Tolvex.h, TolvexRecordItems.h and TolvexFunctions.h, compiled as C and as C++, first as they are
# (they must compile), then with one field of the record's struct narrower and with one more field,
# and (in C++, where the function table is checked) with a function's parameter changed, a
# parameter added, the table's argument bytes wrong and what a function carries wrong: each must
# fail with the check that names it.
# Usage: check-drift-fails-the-build.sh <reader/> <C compiler> <C++ compiler> <scratch folder>
set -uo pipefail
reader_dir=$1 c_compiler=$2 cxx_compiler=$3 work_dir=$4
interface=$(cat "$reader_dir/Tolvex.h"; printf x)
interface=${interface%x}
functions=$(cat "$reader_dir/TolvexFunctions.h"; printf x)
functions=${functions%x}
problems=""

# Compiles a file including the tables against the given text as Tolvex.h (and as the function
# table, the real one unless given); sets `output` and returns the compiler's status.
compile_with() {
  local header_text=$1 language=$2 functions_text=${3-$functions} dir=$work_dir/$2 source compiler
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '%s' "$header_text" >"$dir/Tolvex.h"
  printf '%s' "$functions_text" >"$dir/TolvexFunctions.h"
  cp "$reader_dir/TolvexRecordItems.h" "$dir/"
  if [ "$language" = c ]; then
    source=$dir/items.c
    compiler=("$c_compiler")
  else
    source=$dir/items.cpp
    compiler=("$cxx_compiler" -std=c++17)
  fi
  printf '#include "TolvexRecordItems.h"\n#include "TolvexFunctions.h"\n' >"$source"
  output=$("${compiler[@]}" -fsyntax-only "$source" 2>&1)
}

narrower=${interface//"char Track2[256];"/"char Track2[252];"}
longer=${interface//"int32_t CardSwipeStatus;"/"int32_t CardSwipeStatus;"$'\n'"    int32_t Unlisted;"}
other_parameter=${interface//"TolvexGetPID(int32_t *productId)"/"TolvexGetPID(int16_t *productId)"}
more_parameters=${interface//"TolvexCloseDevice(void)"/"TolvexCloseDevice(int32_t force)"}
wrong_bytes=${functions//"FUNCTION(SendCommand, CommandAndReply, 16,"/"FUNCTION(SendCommand, CommandAndReply, 12,"}
wrong_carries=${functions//"FUNCTION(GetCardData, CardRecord, 4,"/"FUNCTION(GetCardData, ProductId, 4,"}
if [ "$narrower" = "$interface" ] || [ "$longer" = "$interface" ] || [ "$other_parameter" = "$interface" ] ||
  [ "$more_parameters" = "$interface" ]; then
  echo "Tolvex.h no longer has the fields and functions this check changes" >&2
  exit 1
fi
if [ "$wrong_bytes" = "$functions" ] || [ "$wrong_carries" = "$functions" ]; then
  echo "TolvexFunctions.h no longer has the entry this check changes" >&2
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

if compile_with "$other_parameter" cxx || [[ $output != *"TolvexGetPID is declared otherwise in Tolvex.h"* ]]; then
  problems+="  cxx: TolvexGetPID with another parameter was not stopped:"$'\n'"$output"$'\n'
fi
if compile_with "$more_parameters" cxx ||
  [[ $output != *"TolvexCloseDevice is declared otherwise in Tolvex.h"* ]]; then
  problems+="  cxx: TolvexCloseDevice with a parameter more was not stopped:"$'\n'"$output"$'\n'
fi
if compile_with "$interface" cxx "$wrong_bytes" || [[ $output != *"TolvexSendCommand argument bytes"* ]]; then
  problems+="  cxx: wrong argument bytes for TolvexSendCommand were not stopped:"$'\n'"$output"$'\n'
fi
if compile_with "$interface" cxx "$wrong_carries" ||
  [[ $output != *"TolvexGetCardData does not carry what the table says"* ]]; then
  problems+="  cxx: TolvexGetCardData said to carry a product id was not stopped:"$'\n'"$output"$'\n'
fi

if [ -n "$problems" ]; then
  printf "The reader's tables do not guard Tolvex.h:\n%s" "$problems" >&2
  exit 1
fi
echo "the item table stops a drifted record, in C and in C++; the function table stops drifted prototypes and carries"
