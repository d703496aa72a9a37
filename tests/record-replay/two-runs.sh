# shellcheck shell=bash disable=SC2034
# Sourced by the record-replay scripts, after their own arguments are shifted off: the recording
# run's words (its environment as env(1) takes it, then the program and its arguments) up to
# "--" in `record`, the second run's words after it in `second`; a scratch folder `work`, gone at
# exit; `fail` ends the check with its message.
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
