#!/usr/bin/env bash
# Succeeds when this machine starts i386 (32-bit x86) Linux programs, natively or through a
# handler registered in binfmt_misc: it builds and runs the smallest such program, which only
# exits with a known status. Asking Wine instead would not tell the two apart from a broken Wine.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' '.globl _start' '_start:' '  movl $1, %eax' '  movl $42, %ebx' '  int $0x80' >"$work/exit42.s"
as --32 -o "$work/exit42.o" "$work/exit42.s" && ld -m elf_i386 -o "$work/exit42" "$work/exit42.o" || exit 2
"$work/exit42" 2>/dev/null
[ $? -eq 42 ]
