#!/usr/bin/env bash
# Usage: wine-session.sh start|stop
# One Wine session of the prefix (scripts/wine-loader.sh) for a whole test run: the prefix made
# once, one wineserver kept running, and, headless, one virtual display that every program of the
# run shares (scripts/wine-run.sh finds it). The tests then do not each pay for a new session.
#
# The first program with a window in a new session starts the session's desktop process. Under
# the i386 emulator its X11 display driver now and then fails to start, and the session then has
# no display driver until it ends. A Wine program with a window (Notepad) therefore starts first:
# where its window does not reach the display, the session is ended and started anew, a bounded
# number of times. No program of ours is ever started again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-loader.sh"
wine_environment

display_file=$(wine_session_display_file)
display_pid_file=$WINEPREFIX.display-pid
log=$WINEPREFIX.session.log
attempts=3
probe_bound_s=90

# A display of the caller's own serves the session; else it gets a virtual one.
callers_display=${DISPLAY:-}

say() { echo "wine-session: $*" >&2; }

start_display() {
  [ -z "$callers_display" ] || return 0
  local numbers
  numbers=$(mktemp)
  # Its own session, so that it outlives this script; no file of the test's output kept open.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numbers" </dev/null >>"$log" 2>&1 &
  echo $! >"$display_pid_file"
  for _ in $(seq 100); do [ -s "$numbers" ] && break; sleep 0.1; done
  [ -s "$numbers" ] || { say "the virtual display did not start"; rm -f "$numbers"; return 1; }
  echo ":$(head -n1 "$numbers")" >"$display_file"
  rm -f "$numbers"
  DISPLAY=$(cat "$display_file")
  export DISPLAY
}

# The probe's window reaches the display within the bound.
probe_display_driver() {
  local probe=(/usr/lib/wine/wine64 notepad) probe_pid shown=no
  if [ "$wine_runs_32bit" = yes ]; then
    probe=(wine 'C:\windows\syswow64\notepad.exe')
  fi
  "${probe[@]}" </dev/null >>"$log" 2>&1 &
  probe_pid=$!
  local deadline=$((SECONDS + probe_bound_s))
  while [ $SECONDS -lt $deadline ] && kill -0 "$probe_pid" 2>/dev/null; do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Untitled - Notepad"'; then
      shown=yes
      break
    fi
    sleep 0.2
  done
  kill "$probe_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  [ $shown = yes ]
}

# The Wine processes of this prefix (Windows programs and wineserver), found by their environment.
prefix_processes() {
  local environ pid command
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    command=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
    case $command in
      [A-Za-z]:\\* | */wineserver* | wineserver*) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid $command"
    fi
  done
}

# wineserver -k ends the session's processes and returns before they have gone. A service process
# can hang inside the emulator, apart from wineserver: what is left after a while is ended by pid.
stop_session() {
  wineserver -k 2>/dev/null || true
  for _ in $(seq 30); do
    [ -z "$(prefix_processes)" ] && break
    sleep 0.2
  done
  local pid command
  while read -r pid command; do
    [ -n "$pid" ] || continue
    say "ending leftover process $pid ($command)"
    kill -KILL "$pid" 2>/dev/null || true
  done < <(prefix_processes)
  if [ -f "$display_pid_file" ]; then
    kill "$(cat "$display_pid_file")" 2>/dev/null || true
    rm -f "$display_pid_file"
  fi
  rm -f "$display_file"
}

start_session() {
  stop_session
  : >"$log"
  wine_prepare_prefix
  local attempt
  for attempt in $(seq "$attempts"); do
    if start_display && wineserver -p </dev/null >>"$log" 2>&1 && probe_display_driver; then
      say "ready (prefix $WINEPREFIX, display ${DISPLAY:-none}, attempt $attempt)"
      return 0
    fi
    say "attempt $attempt: no window of the probe reached the display; the session starts anew"
    stop_session
  done
  say "the Wine session did not start; its log ($log):"
  cat "$log" >&2
  return 1
}

case ${1:-} in
  start) start_session ;;
  stop) stop_session ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
