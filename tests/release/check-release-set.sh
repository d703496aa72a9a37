#!/usr/bin/env bash
# Checks one build's release set as a user gets it: every archive unpacked holds exactly its
# files; every shipped binary is stripped, links to a debug file that the set holds and that has
# the debug information; Windows binaries are GUI-subsystem images; the version tables are keyed
# and valued as Windows' resource tools write them.
# Usage: check-release-set.sh <build>/release <win32|win64|linux-x86_64> <x.y.z> <x.y.z.n>
#                             <objdump> <scratch folder> [--windres <windres>] [--gdb <gdb>]
set -euo pipefail
release_dir=$(realpath "$1") platform=$2 version=$3 demo_version=$4 objdump=$5 work_dir=$(realpath -m "$6")
shift 6
windres="" gdb=""
while [ $# -gt 0 ]; do
  case $1 in
    --windres) windres=$2 ;;
    --gdb) gdb=$2 ;;
    *) echo "check-release-set: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

problems=""
problem() { problems+="  $*"$'\n'; }

# What each platform's set holds: its archives, and each archive's files, sorted.
declare -A archives files
archives[win32]="TolvexDemo-$demo_version-win32.zip TolvexSim-$version-win32.zip"
archives[win64]="TolvexSim-$version-win64.zip"
archives[linux-x86_64]="TolvexSim-$version-linux-x86_64.tar.gz"
files[TolvexDemo-$demo_version-win32.zip]="README.txt TolvexDemo.exe simulated-reader/SIMULATED.txt simulated-reader/Tolvex.dll"
for windows in win32 win64; do
  kit=TolvexSim-$version-$windows
  files[$kit.zip]="$kit/README.md $kit/bin/Tolvex.dll $kit/include/Tolvex.h $kit/include/TolvexSim.h $kit/lib/libTolvex.dll.a"
done
kit=TolvexSim-$version-linux-x86_64
files[$kit.tar.gz]="$kit/README.md $kit/include/Tolvex.h $kit/include/TolvexSim.h $kit/lib/libTolvex.so"

# A function of each Linux binary and the source file a debugger finds it in.
declare -A debugged_function debugged_source
debugged_function[libTolvex.so]=TolvexOpenDevice
debugged_source[libTolvex.so]=Exports.cpp
debugged_function[libTolvexJ.so]=Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1openDevice
debugged_source[libTolvexJ.so]=TolvexJ.cpp

# The version tables the contract gives: the FileVersion and ProductVersion text of each binary.
declare -A version_table=([TolvexDemo.exe]="1, 0, 0, 1" [TolvexJ.dll]="1.0.0.2")

dist=$release_dir/dist
debug_dir=$dist/debug/$platform
rm -rf "$work_dir"
mkdir -p "$work_dir"

# ---- the archives ----
binaries=()
for archive in ${archives[$platform]}; do
  unpacked=$work_dir/$archive
  mkdir -p "$unpacked"
  if ! (cd "$unpacked" && cmake -E tar xf "$dist/$archive"); then
    problem "$archive: cannot be unpacked"
    continue
  fi
  held=$(cd "$unpacked" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  if [ "${held% }" != "${files[$archive]}" ]; then
    problem "$archive holds: ${held% }"$'\n'"    expected: ${files[$archive]}"
  fi
  while IFS= read -r -d '' binary; do
    binaries+=("$binary")
  done < <(find "$unpacked" ! -type d \( -name '*.exe' -o -name '*.dll' -o -name '*.so' \) -print0 | LC_ALL=C sort -z)
done
# A kit's headers: the reader maker's interface as it is, with none of our helpers, and every
# header they include shipped beside them.
while IFS= read -r -d '' header; do
  name=$(basename "$header")
  folder=$(dirname "$header")
  while IFS= read -r included; do
    [ -e "$folder/$included" ] || problem "$name includes $included, which the kit does not ship"
  done < <(sed -nE 's/^#include "([^"]+)".*/\1/p' "$header")
  if [ "$name" = Tolvex.h ] && grep -qE 'template|static inline|TolvexFieldText' "$header"; then
    problem "the kit's Tolvex.h carries helpers of ours beside the reader's interface"
  fi
done < <(find "$work_dir" -type f -path "$work_dir/*/include/*.h" -print0)

# The bridge ships inside the Java SDK's jars, from the release's stripped copy.
for bridge in "$release_dir/bin/TolvexJ.dll" "$release_dir/bin/libTolvexJ.so"; do
  [ -e "$bridge" ] && binaries+=("$bridge")
done
[ ${#binaries[@]} -gt 0 ] || problem "no shipped binary found"

# ---- stripped binaries and their debug files ----
for binary in "${binaries[@]}"; do
  name=$(basename "$binary")
  if ! headers=$("$objdump" -h -p -t "$binary"); then
    problem "$name: $objdump cannot read it"
    continue
  fi
  [[ $headers != *.debug_* ]] || problem "$name: carries debug sections"
  [[ $headers == *$'SYMBOL TABLE:\nno symbols'* ]] || problem "$name: carries a symbol table"
  [[ $headers == *.gnu_debuglink* ]] || problem "$name: has no debug link"
  if [[ $name =~ \.(exe|dll)$ && $headers != *$'Subsystem\t\t00000002\t(Windows GUI)'* ]]; then
    problem "$name: not a Windows GUI subsystem image"
  fi

  # The link's text: the dump's character column, row after row.
  link_text=$("$objdump" -s -j .gnu_debuglink "$binary" 2>/dev/null |
    sed -nE 's/^ [0-9a-f]+ [0-9a-f ]+  (.*)$/\1/p' | tr -d '\n' || true)
  [[ $link_text == "$name.debug."* ]] || problem "$name: its debug link names '$link_text', not $name.debug"
  debug_file=$debug_dir/$name.debug
  if [ ! -e "$debug_file" ]; then
    problem "$name: the set has no $platform debug file $name.debug"
    continue
  fi
  [[ $("$objdump" -h "$debug_file") == *.debug_info* ]] || problem "$name.debug: holds no debug information"

  # A debugger that finds the debug file beside the binary takes its lines from it (it checks
  # the link's checksum).
  if [ -n "$gdb" ] && [ -n "${debugged_function[$name]:-}" ]; then
    function=${debugged_function[$name]}
    source=${debugged_source[$name]}
    cp "$debug_file" "$(dirname "$binary")/"
    gdb_out=$("$gdb" -nx -batch -ex "info line $function" "$binary" 2>"$work_dir/gdb.err" || true)
    if ! grep -qE "Line [0-9]+ of \"[^\"]*$source\"" <<<"$gdb_out"; then
      problem "$name: a debugger beside $name.debug finds no line of $source for $function:"$'\n'"$gdb_out$(cat "$work_dir/gdb.err")"
    fi
  elif [ -n "$gdb" ]; then
    problem "$name: no function to look up with the debugger"
  fi
done

# ---- version tables ----
if [ -n "$windres" ]; then
  for binary in "${binaries[@]}"; do
    name=$(basename "$binary")
    [ -n "${version_table[$name]:-}" ] || continue
    table=${version_table[$name]}
    if ! resources=$("$windres" -J coff -O rc -i "$binary"); then
      problem "$name: $windres cannot read its resources"
      continue
    fi
    for expected in 'BLOCK "StringFileInfo"' 'BLOCK "040904b0"' 'VALUE "Translation", 0x409, 1200' \
      "VALUE \"FileVersion\", \"$table\"" "VALUE \"ProductVersion\", \"$table\""; do
      [[ $resources == *"$expected"* ]] || problem "$name: its version table lacks $expected"
    done
  done
fi

if [ -n "$problems" ]; then
  printf 'release set of %s in %s:\n%s' "$platform" "$dist" "$problems" >&2
  exit 1
fi
echo "release set of $platform: archives as expected; ${#binaries[@]} binaries stripped with debug files"
