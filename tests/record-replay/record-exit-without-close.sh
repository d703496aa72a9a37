#!/usr/bin/env bash
# A program that returns from main without closing the reader, recorded through the proxy under
# Wine a few times over: each session must be whole, every call of the program in it, with its
# end record last and its sum chain unbroken (TolvexSession check).
# Usage: record-exit-without-close.sh <session> <the file as the tool names it> <runs>
#          <function>=<calls>[,<function>=<calls>...] <VAR=value>... <program> <argument>...
#          -- <the tool> check
# (the recording run with its environment as env(1) takes it, then the check without the file).
set -euo pipefail
session=$1 check_file=$2 runs=$3
IFS=, read -ra expected_calls <<<"$4"
shift 4
# shellcheck source=tests/record-replay/two-runs.sh
. "$(dirname "${BASH_SOURCE[0]}")/two-runs.sh"

for ((run = 1; run <= runs; run++)); do
  rm -f "$session"
  record_once
  if [ $recorded_status -ne 0 ] || ! grep -qF "returning without closing" "$work/recorded" || [ ! -e "$session" ]; then
    fail "run $run: the recorded program failed ($recorded_status):$nl$(cat "$work/recorded" "$work/recorded-errors")"
  fi
  if grep -qF "TolvexRecord:" "$work/recorded-errors"; then
    fail "run $run: the proxy complained:$nl$(cat "$work/recorded-errors")"
  fi
  for expected in "${expected_calls[@]}"; do
    function=${expected%%=*} count=${expected#*=}
    found=$({ grep -oF "\"call\":\"$function\"" "$session" || true; } | wc -l)
    if [ "$found" -ne "$count" ]; then
      fail "run $run: the session lost calls: $found of $count $function ($(wc -c <"$session") bytes)"
    fi
  done
  if grep -qF "another thread inside a call" "$work/recorded" &&
    ! grep -qF '"thread":2,"began":"TolvexSendCommand"' "$session"; then
    fail "run $run: the call under way is not in the session as begun"
  fi
  # The last line, and it alone, the end record: the file ends with a line end after it.
  contents=$(cat "$session"; printf x)
  if [[ ! ${contents%x} =~ $nl\{\"end\":true,[^$nl]*$nl$ ]]; then
    fail "run $run: the session does not end with its end record"
  fi
  check_status=0
  "${second[@]}" "$check_file" >"$work/checked" 2>&1 || check_status=$?
  if [ $check_status -ne 0 ]; then
    fail "run $run: TolvexSession check ($check_status):$nl$(cat "$work/checked")"
  fi
done
rm -f "$session"
echo "$runs sessions whole"
