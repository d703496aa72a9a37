#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's own prefix (scripts/wine-loader.sh), on the
# display of the prefix's Wine session when one runs, else headless when there is no display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-loader.sh"
wine_environment
if [ "$wine_runs_32bit" = no ]; then
  for argument in "$@"; do
    if pe_is_32bit "$argument"; then
      echo "wine-run: skipped: $wine_skip_reason ($(basename "$argument"))" >&2
      exit "$wine_skip_status"
    fi
  done
fi
wine=$(wine_loader_for "$@")

wine_prepare_prefix
wine_use_session_display

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$@"
fi
exec "$wine" "$@"
