#!/usr/bin/env bash
# Runs a command as on a machine whose processor runs no 32-bit code, on a machine that does: in a
# user and mount namespace of its own, with a binfmt_misc instance of its own (Linux 6.7 or newer)
# whose first entry refuses every i386 program. Inside, scripts/runs-i386.sh fails, setup.sh
# registers the emulator in this private instance, and Wine runs PE32 programs through it. The
# machine's own binfmt_misc, and every other process, are left as they are.
#   scripts/without-i386.sh bash -c 'scripts/setup.sh && ctest --preset win32'
# apt cannot run inside, so the emulator must be installed first (setup.sh, once, outside).
set -euo pipefail
if [ "${1:-}" != --inside ]; then
    [ $# -gt 0 ] || { echo "usage: $0 <command> [arguments]" >&2; exit 2; }
    exec unshare --user --mount --map-root-user "$0" --inside "$@"
fi
shift
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
    { echo "without-i386: this kernel has no binfmt_misc per user namespace (Linux 6.7 or newer)" >&2; exit 2; }
source "$(dirname "$0")/binfmt-i386.sh"
printf '%s' ":refuse-i386:M::$i386_elf_match:/bin/false:F" >/proc/sys/fs/binfmt_misc/register
if "$(dirname "$0")/runs-i386.sh"; then
    echo "without-i386: i386 programs still run in the namespace" >&2
    exit 2
fi
exec "$@"
