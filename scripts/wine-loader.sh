# Sourced by the scripts that start Windows programs under Wine. Debian's wine command starts
# every program through the 32-bit loader, an i386 Linux program: it runs where the processor
# runs 32-bit code, or where scripts/setup.sh has registered QEMU's i386 emulator for such
# programs. 64-bit programs go straight to the 64-bit loader, which spares them the 32-bit one
# (under the emulator, most of a second per start).
#
# Sets wine_runs_32bit (yes or no) and, when no, wine_skip_reason; defines wine_loader_for FILE...
# (prints the loader for a command line) and pe_is_32bit FILE (true when FILE is a 32-bit Windows
# program or library).

if bash "$(dirname "${BASH_SOURCE[0]}")/runs-i386.sh"; then
  wine_runs_32bit=yes
else
  wine_runs_32bit=no
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    wine_skip_reason="this machine runs no 32-bit programs, and binfmt_misc, where scripts/setup.sh would register the i386 emulator, is not mounted"
  else
    wine_skip_reason="this machine runs no 32-bit programs, and no i386 emulator is registered in binfmt_misc (scripts/setup.sh registers one when run as root)"
  fi
fi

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
