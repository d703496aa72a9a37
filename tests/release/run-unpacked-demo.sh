#!/usr/bin/env bash
# TolvexDemo as a user gets it: unpacks the release zip into an empty folder, puts the simulated
# Tolvex.dll from its subfolder beside the program and starts it there under Wine, with a clean
# environment and nothing of the build on its path. Passes when a swipe of the simulated
# reader's autopilot shows in the output pane, read through window messages by the pane reader.
# Usage: run-unpacked-demo.sh <TolvexDemo zip> <pane reader: TolvexDemoPane.exe> <scratch folder>
set -euo pipefail
zip=$1
reader=$2
scratch=$3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/wine-loader.sh"
if [ "$wine_runs_32bit" = no ]; then
  echo "run-unpacked-demo: skipped: $wine_skip_reason" >&2
  exit "$wine_skip_status"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

folder=$scratch/TolvexDemo
rm -rf "$scratch"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip")
[ -f "$folder/TolvexDemo.exe" ] || fail "the zip holds no TolvexDemo.exe at its top"
[ ! -e "$folder/Tolvex.dll" ] || fail "the zip puts a Tolvex.dll beside the program"
cp "$folder/simulated-reader/Tolvex.dll" "$folder/"

# What a swipe puts in the pane, line by line (the CRs taken out), and how the run starts.
expected=(
  "Device Open Successfully"
  "Card Data State=READY"
  "TolvexGetCardData:"
  "DeviceSerial:B32A1F07"
  "TolvexGetCardDataStr:"
)

export folder reader root scratch
# A pipe of its own, so that it never meets another run's simulator; a full pipe name, as the
# simulator takes TOLVEX_SIM_PIPE as it is.
export pipe='\\.\pipe\TolvexSimRelease'$$
export expected_lines
expected_lines=$(printf '%s\n' "${expected[@]}")
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -uo pipefail
  desktop=/desktop=TolvexRelease,1024x768
  # A user'"'"'s environment: nothing of the build, the simulated reader swiping every half second.
  user_env=(env -i HOME="$HOME" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}"
            TOLVEX_WINEPREFIX="${TOLVEX_WINEPREFIX:-$root/build/wineprefix}"
            TOLVEX_SIM_AUTOPILOT=500 TOLVEX_SIM_PIPE="$pipe")
  pane() { timeout 20 "${user_env[@]}" "$root/scripts/wine-run.sh" explorer "$desktop" "$reader" "$@"; }
  cd "$folder"
  "${user_env[@]}" "$root/scripts/wine-run.sh" explorer "$desktop" "$folder/TolvexDemo.exe" &
  demo=$!
  # Two Wine desktops starting at once can leave the second waiting: the reader starts only
  # once the demo runs.
  for _ in $(seq 60); do pgrep -xf "$folder/TolvexDemo.exe" >/dev/null && break; sleep 1; done
  status=1
  deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ] && kill -0 "$demo" 2>/dev/null; do
    pane print 2>/dev/null | tr -d "\r" >"$scratch/pane.txt"
    status=0
    while IFS= read -r line; do
      grep -qF -- "$line" "$scratch/pane.txt" || status=1
    done <<<"$expected_lines"
    [ $status -eq 0 ] && break
    sleep 1
  done
  pane close >/dev/null 2>&1 || true
  for _ in $(seq 100); do kill -0 "$demo" 2>/dev/null || break; sleep 0.2; done
  kill "$demo" 2>/dev/null || true
  wait "$demo" 2>/dev/null || true
  exit $status
' || {
  echo "the output pane read last:" >&2
  cat "$scratch/pane.txt" >&2 2>/dev/null || true
  fail "no swipe reached the pane of the unpacked TolvexDemo; expected lines: ${expected[*]}"
}
echo "the unpacked TolvexDemo showed a swipe from the simulated reader beside it"
