#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's own prefix, headless when there is no
# display. The prefix lives in the build tree (TOLVEX_WINEPREFIX, default build/wineprefix).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${TOLVEX_WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml="}
mkdir -p "$(dirname "$WINEPREFIX")"

source "$here/scripts/wine-loader.sh"
if [ "$wine_runs_32bit" = no ]; then
  for argument in "$@"; do
    if pe_is_32bit "$argument"; then
      echo "wine-run: skipped: $wine_skip_reason ($(basename "$argument"))" >&2
      exit "$wine_skip_status"
    fi
  done
fi
wine=$(wine_loader_for "$@")

# Creating a prefix takes a while and must happen once, even when tests start in parallel.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # Wine draws the caption buttons with glyphs of the Marlett font, which it does not find in
  # its own fonts folder (Debian's fonts-wine): without a copy in the prefix it draws letters.
  fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
  fi
) 9>"$WINEPREFIX.lock"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$@"
fi
exec "$wine" "$@"
