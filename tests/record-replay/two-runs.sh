# shellcheck shell=bash disable=SC2034
# Sourced by the record-replay scripts, after their own arguments are shifted off: the recording
# run's words (its environment as env(1) takes it, then the program and its arguments) up to
# "--" in `record`, the second run's words after it in `second`; a scratch folder `work`, gone at
# exit; `fail` ends the check with its message; `record_once` runs the recording.
record=()
while [ "$1" != -- ]; do
  record+=("$1")
  shift
done
shift
second=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}
nl=$'\n'
# Runs the recording once: its output in $work/recorded, its errors in $work/recorded-errors and
# its exit status in `recorded_status`. Where the machine cannot run it (77), the check is skipped.
record_once() {
  recorded_status=0
  env -u TOLVEX_SIM_REPLAY -u TOLVEX_SIM_AUTOPILOT "${record[@]}" >"$work/recorded" 2>"$work/recorded-errors" ||
    recorded_status=$?
  if [ $recorded_status -eq 77 ]; then
    cat "$work/recorded-errors" >&2
    exit 77
  fi
}
