# Sourced by the scripts that start Windows programs under Wine. Debian's wine command starts
# every program through the 32-bit loader, an i386 Linux program: it runs where the processor
# runs 32-bit code, or where scripts/setup.sh has registered QEMU's i386 emulator for such
# programs. 64-bit programs go straight to the 64-bit loader, which spares them the 32-bit one
# (under the emulator, most of a second per start).
#
# Sets wine_runs_32bit (yes or no) and, when no, wine_skip_reason; defines wine_environment,
# wine_prepare_prefix, wine_use_session_display, wine_loader_for FILE... (prints the loader for a
# command line) and pe_is_32bit FILE (true when FILE is a 32-bit Windows program or library).

wine_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if bash "$wine_scripts/runs-i386.sh"; then
  wine_runs_32bit=yes
else
  wine_runs_32bit=no
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    wine_skip_reason="this machine runs no 32-bit programs, and binfmt_misc, where scripts/setup.sh would register the i386 emulator, is not mounted"
  else
    wine_skip_reason="this machine runs no 32-bit programs, and no i386 emulator is registered in binfmt_misc (scripts/setup.sh registers one when run as root)"
  fi
fi

# The project's own prefix, in the build tree (TOLVEX_WINEPREFIX, default build/wineprefix); quiet,
# and without the .NET and HTML engine installers, which would try to download. Without Wine's
# debugger too: a program that crashes then ends at once, its exception and address printed,
# instead of waiting on a debugger that under the i386 emulator can hang until the test's time-out.
wine_environment() {
  export WINEPREFIX=${TOLVEX_WINEPREFIX:-$wine_scripts/../build/wineprefix}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml=;winedbg.exe=d"}
  mkdir -p "$(dirname "$WINEPREFIX")"
}

# Creating a prefix takes a while and must happen once, even when programs start in parallel.
wine_prepare_prefix() {
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
    fi
    # Wine draws the caption buttons with glyphs of the Marlett font, which it does not find in
    # its own fonts folder (Debian's fonts-wine): without a copy in the prefix it draws letters.
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    if [ ! -f "$fonts/marlett.ttf" ]; then
      mkdir -p "$fonts"
      cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Where a Wine session of the prefix runs (scripts/wine-session.sh), its programs share its
# display: the one its desktop process was started on.
wine_session_display_file() { echo "$WINEPREFIX.display"; }
wine_use_session_display() {
  local file
  file=$(wine_session_display_file)
  if [ -z "${DISPLAY:-}" ] && [ -f "$file" ] && xdpyinfo -display "$(cat "$file")" >/dev/null 2>&1; then
    DISPLAY=$(cat "$file")
    export DISPLAY
  fi
}

# The PE header's machine field: 0x014c for x86 (32-bit).
pe_is_32bit() {
  local header
  [ -f "$1" ] || return 1
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ') || return 1
  [ "$(od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' ')" = 014c ]
}

# Wine's own programs (explorer, wineboot) come in both sizes; a command line that names a
# 32-bit program needs the 32-bit loader.
wine_loader_for() {
  local argument
  for argument in "$@"; do
    if pe_is_32bit "$argument"; then
      echo wine
      return
    fi
  done
  echo /usr/lib/wine/wine64
}

# Exit status that CTest reads as "skipped" for the tests that start Windows programs.
wine_skip_status=77
