#!/usr/bin/env bash
# A program recorded through the proxy (with the simulated reader behind it), then replayed on
# the simulated reader alone from the session file; both runs must print the same.
# Usage: record-then-replay.sh <session> <VAR=value>... <program> <argument>...
#          -- <VAR=value>... <program> <argument>...
# (the recording run, then the replaying run, each with its environment as env(1) takes it).
# Under Wine, a run that wine-run.sh skips (no 32-bit support) ends the test as skipped.
set -euo pipefail
session=$1
shift
# shellcheck source=tests/record-replay/two-runs.sh
. "$(dirname "${BASH_SOURCE[0]}")/two-runs.sh"

rm -f "$session"
record_once
if [ $recorded_status -ne 0 ] || [ ! -e "$session" ]; then
  fail "the recording run failed ($recorded_status):"$'\n'"$(cat "$work/recorded" "$work/recorded-errors")"
fi
replayed_status=0
env -u TOLVEX_RECORD_TARGET -u TOLVEX_SIM_AUTOPILOT "${second[@]}" >"$work/replayed" 2>"$work/replayed-errors" ||
  replayed_status=$?
# A strict replay that departed from the recording is no replay of it, whatever it printed.
if [[ " ${second[*]} " == *" TOLVEX_SIM_REPLAY_MODE=strict "* ]] &&
  grep -qF "TolvexSim: replay strict: departure" "$work/replayed-errors"; then
  fail "the strict replay departed from the recording:"$'\n'"$(cat "$work/replayed-errors")"
fi
if [ $replayed_status -ne 0 ] || ! cmp -s "$work/recorded" "$work/replayed"; then
  fail "the replayed run ($replayed_status) differs from the recorded one"$'\n'"recorded:"$'\n'"$(cat "$work/recorded")"$'\n'"replayed:"$'\n'"$(cat "$work/replayed" "$work/replayed-errors")"
fi
rm -f "$session"
echo "replayed as recorded:"
cat "$work/replayed"
