#!/usr/bin/env bash
# Proves that the SDK's reader constants are written from reader/TolvexReaderFacts.h and that a
# facts header the generator no longer matches stops the build: the real headers give the expected
# Java lines; a header with one decode status fewer, or one word of the configuration answer
# fewer, must fail with the count that names it.
# Usage: check-facts-drift-fails-the-build.sh <reader/> <cmake> <generator script> <scratch folder>
set -uo pipefail
reader_dir=$1 cmake=$2 generator=$3 work_dir=$4
facts=$(cat "$reader_dir/TolvexReaderFacts.h"; printf x)
facts=${facts%x}
problems=""

# Writes the Java class from the given text as the facts header; sets `output` (the generator's
# messages) and `java` (what it wrote) and returns the generator's status.
generate_with() {
  local facts_text=$1 status
  rm -rf "$work_dir"
  mkdir -p "$work_dir"
  printf '%s' "$facts_text" >"$work_dir/TolvexReaderFacts.h"
  output=$("$cmake" -DSTATES="$reader_dir/Tolvex.h" -DFACTS="$work_dir/TolvexReaderFacts.h" \
    -DOUTPUT="$work_dir/ReaderFacts.java" -P "$generator" 2>&1)
  status=$?
  # CMake wraps a message to fit its paths: read it as one line.
  output=$(tr -s ' \n' '  ' <<<"$output")
  java=$(cat "$work_dir/ReaderFacts.java" 2>/dev/null)
  return $status
}

one_status_fewer=${facts//$'\n'"    TOLVEX_TRACK_LRC_ERROR = 2"/}
one_word_fewer=${facts//$'\n'"#define TOLVEX_KEY_NONE \"none\""/}
if [ "$one_status_fewer" = "$facts" ] || [ "$one_word_fewer" = "$facts" ]; then
  echo "TolvexReaderFacts.h no longer has the lines this check takes out" >&2
  exit 1
fi

if ! generate_with "$facts"; then
  problems+="  the real facts do not generate:"$'\n'"$output"$'\n'
fi
expected_lines=(
  '    public static final int SWIPE_NOT_ENCRYPTED = 2;'
  '    public static final int TRACK_DECODED = 0;'
  '    public static final int TRACK_BLANK = 1;'
  '    public static final int TRACK_LRC_ERROR = 2;'
  '    public static final String FORM_AES256 = "aes256";'
  '    public static final String CONFIG_QUERY = "config";'
  '    public static final String CONFIG_DUKPT_FORM = "dukpt-form";'
  '    public static final String CONFIG_KSN = "ksn";'
  '    public static final String CONFIG_KEY = "key";'
  '    public static final String CONFIG_SECURITY = "security";'
  '    public static final String KEY_USABLE = "usable";'
  '    public static final String KEY_USED_UP = "used-up";'
  '    public static final String KEY_NONE = "none";'
  '    public static final String SECURITY_ENCRYPTING = "encrypting";'
  '    public static final String SECURITY_CLEAR = "clear";'
)
for line in "${expected_lines[@]}"; do
  if ! grep -qxF -- "$line" <<<"$java"; then
    problems+="  the generated class lacks: $line"$'\n'
  fi
done

if generate_with "$one_status_fewer" || [[ $output != *"expected 3 of"*"found 2"* ]]; then
  problems+="  a decode status fewer was not stopped:"$'\n'"$output"$'\n'
fi
if generate_with "$one_word_fewer" || [[ $output != *"expected 10 of"*"found 9"* ]]; then
  problems+="  a configuration word fewer was not stopped:"$'\n'"$output"$'\n'
fi

if [ -n "$problems" ]; then
  printf "The SDK's reader constants do not follow reader/TolvexReaderFacts.h:\n%s" "$problems" >&2
  exit 1
fi
echo "the SDK's reader constants are written from the facts header, and a drifted one stops the build"
