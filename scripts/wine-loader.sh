# Sourced by the scripts that start Windows programs under Wine. Debian's wine command starts
# every program through the 32-bit loader, which a machine without 32-bit support cannot execute;
# 64-bit programs still run there through the 64-bit loader.
#
# Sets wine_loader (the command to start programs with) and wine_runs_32bit (yes or no), and
# defines pe_is_32bit FILE (true when FILE is a 32-bit Windows program or library).

if wine --version >/dev/null 2>&1; then
  wine_loader=wine
  wine_runs_32bit=yes
else
  wine_loader=/usr/lib/wine/wine64
  wine_runs_32bit=no
fi

# The PE header's machine field: 0x014c for x86 (32-bit).
pe_is_32bit() {
  local header
  [ -f "$1" ] || return 1
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ') || return 1
  [ "$(od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' ')" = 014c ]
}

# Exit status that CTest reads as "skipped" for the tests that start Windows programs.
wine_skip_status=77
