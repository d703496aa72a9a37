#!/usr/bin/env bash
# Builds TolvexDemo (32-bit Windows) and runs it under Wine against the simulated reader, whose
# autopilot swipes a test card every 2 seconds (TOLVEX_SIM_AUTOPILOT, in ms).
#
# With a display the dialog opens and stays until you close it: click, type a command such as
# "sim swipe 2" into the command box and press Send. Without a display it runs for a few seconds
# in a virtual one, saves a screenshot of the dialog to build/demo-screenshot.png (or to the file
# TOLVEX_DEMO_SCREENSHOT names: the README's picture is made so), prints the text of the dialog's
# output pane and closes the dialog.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
bash scripts/setup.sh

# The demo ships as a 32-bit program, and that is the program this runs.
source scripts/wine-loader.sh
if [ "$wine_runs_32bit" = no ]; then
  echo "run-demo: $wine_skip_reason" >&2
  exit 1
fi

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target TolvexDemo TolvexDemoPane
bin=$root/build/win32/bin

export TOLVEX_SIM_AUTOPILOT=${TOLVEX_SIM_AUTOPILOT:-2000}
# The simulated reader notifies from a thread of its own, as a USB reader library does.
export TOLVEX_SIM_NOTIFY=${TOLVEX_SIM_NOTIFY:-thread}

if [ -n "${DISPLAY:-}" ]; then
  exec scripts/wine-run.sh "$bin/TolvexDemo.exe"
fi

# Headless: one virtual display for the demo, the screenshot and the pane reader. Without a
# window manager Wine draws no frames, so the demo runs inside a Wine desktop window; the pane
# reader joins that desktop to find the dialog.
screenshot=$(realpath -m "${TOLVEX_DEMO_SCREENSHOT:-build/demo-screenshot.png}")
seconds=${TOLVEX_DEMO_SECONDS:-8}
export bin screenshot seconds root
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  desktop=/desktop=TolvexDemo,1024x768
  pane() { "$root/scripts/wine-run.sh" explorer "$desktop" "$bin/TolvexDemoPane.exe" "$@"; }
  "$root/scripts/wine-run.sh" explorer "$desktop" "$bin/TolvexDemo.exe" &
  demo=$!
  # The first start in a new Wine prefix takes a while; count the seconds from the dialog. The
  # pane reader may only start once the demo runs: two Wine desktops starting at once can leave
  # the second waiting for good.
  for _ in $(seq 120); do pgrep -xf "$bin/TolvexDemo.exe" >/dev/null && break; sleep 1; done
  for _ in $(seq 120); do timeout 30 pane print >/dev/null 2>&1 && break; sleep 1; done
  sleep "$seconds"
  # The dialog alone: the Wine desktop around it is one plain colour, which -trim cuts away.
  /usr/bin/import -window root png:- | /usr/bin/convert - -trim +repage "$screenshot"
  echo "=== TolvexDemo output pane after ${seconds} s:"
  pane print | tr -d "\r"
  echo "=== closing TolvexDemo"
  pane close || true
  # The demo ends its Wine desktop when it exits; end this prefix'"'"'s Wine if it has not.
  for _ in $(seq 50); do kill -0 "$demo" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$demo" 2>/dev/null; then
    WINEPREFIX=${TOLVEX_WINEPREFIX:-$root/build/wineprefix} wineserver -k || true
  fi
  wait "$demo" || true
'
echo "=== screenshot: $screenshot"
