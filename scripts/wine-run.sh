#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's own prefix, headless when there is no
# display. The prefix lives in the build tree (TOLVEX_WINEPREFIX, default build/wineprefix).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${TOLVEX_WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml="}
mkdir -p "$(dirname "$WINEPREFIX")"

# Creating a prefix takes a while and must happen once, even when tests start in parallel.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
) 9>"$WINEPREFIX.lock"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
fi
exec wine "$@"
