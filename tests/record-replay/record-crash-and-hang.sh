#!/usr/bin/env bash
# A program whose call into the reader library crashes (an exception nobody handles) or hangs,
# recorded through the proxy under Wine: the file must hold the call under way as a began line,
# and, at a crash, the crash's problem line and no end record (TolvexSession check then reports the
# session incomplete); a hung call's line follows its began line once it returns.
# Usage: record-crash-and-hang.sh crash|hang <session> <the file as the tool names it>
#          <VAR=value>... <program> <argument>... -- <the tool> check
# (the recording run with its environment as env(1) takes it, then the check without the file).
set -euo pipefail
mode=$1 session=$2 check_file=$3
shift 3
# shellcheck source=tests/record-replay/two-runs.sh
. "$(dirname "${BASH_SOURCE[0]}")/two-runs.sh"

rm -f "$session"
record_once
if [ ! -e "$session" ]; then
  fail "no session was written ($recorded_status):$nl$(cat "$work/recorded" "$work/recorded-errors")"
fi
contents=$(cat "$session"; printf x)
contents=${contents%x}
if [[ ! $contents =~ $nl\{\"seq\":([0-9]+),\"t\":[0-9]+,\"thread\":1,\"began\":\"TolvexSendCommand\", ]]; then
  fail "the call under way is not in the session:$nl$contents"
fi
began_seq=${BASH_REMATCH[1]}
check_status=0
"${second[@]}" "$check_file" >"$work/checked" 2>&1 || check_status=$?
checked=$(cat "$work/checked")
if [ "$mode" = crash ]; then
  if [ $recorded_status -eq 0 ] || grep -qF "still running" "$work/recorded"; then
    fail "the crash did not go on ($recorded_status):$nl$(cat "$work/recorded" "$work/recorded-errors")"
  fi
  if [[ $contents != *'"problem":"the process crashed with an unhandled exception 0xC0000005"'* ||
    $contents == *'{"end":true'* ]]; then
    fail "the crash is not in the session as it should be:$nl$contents"
  fi
  if [ $check_status -ne 1 ] || [[ $checked != *incomplete* ]]; then
    fail "TolvexSession check ($check_status) did not find the session incomplete:$nl$checked"
  fi
else
  if [ $recorded_status -ne 0 ] || ! grep -qF "the call under way is in the file" "$work/recorded"; then
    fail "the hung program failed ($recorded_status):$nl$(cat "$work/recorded" "$work/recorded-errors")"
  fi
  if [[ ! $contents =~ began\":\"TolvexSendCommand\"[^$nl]*$nl.*\{\"seq\":$began_seq,[^$nl]*\"call\":\"TolvexSendCommand\" ]] ||
    [[ ! $contents =~ $nl\{\"end\":true,[^$nl]*\"began\":1, ]]; then
    fail "the hung call's line does not follow its began line:$nl$contents"
  fi
  if [ $check_status -ne 0 ]; then
    fail "TolvexSession check ($check_status):$nl$checked"
  fi
fi
rm -f "$session"
echo "the $mode is in the session"
