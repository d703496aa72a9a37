#!/usr/bin/env bash
# Checks that TolvexDemo.exe is a 32-bit x86 GUI program that needs, besides the system's own
# DLLs, only Tolvex.dll.
# Usage: check-program.sh <exe> <objdump>
set -euo pipefail
program=$1 objdump=$2
headers=$("$objdump" -p "$program") || {
  echo "$objdump could not read $program" >&2
  exit 1
}

problems=""
for expected in "file format pei-i386" $'Magic\t\t\t010b\t(PE32)' $'Subsystem\t\t00000002\t(Windows GUI)'; do
  [[ $headers == *"$expected"* ]] || problems+="  missing: $expected"$'\n'
done

imports=$(sed -nE 's/.*DLL Name: (.+)$/\1/p' <<<"$headers" | LC_ALL=C sort -f | tr '\n' ' ')
expected_imports="KERNEL32.dll msvcrt.dll Tolvex.dll USER32.dll"
if [ "${imports% }" != "$expected_imports" ]; then
  problems+="  imports: ${imports% }"$'\n'"  expected: $expected_imports"$'\n'
fi

if [ -n "$problems" ]; then
  printf '%s:\n%s' "$program" "$problems" >&2
  exit 1
fi
echo "$program: PE32 i386 GUI program importing ${imports% }"
