#!/usr/bin/env bash
# Builds the three targets (Linux, 32-bit and 64-bit Windows) and runs every test; then the Linux
# tests again with AddressSanitizer and UndefinedBehaviorSanitizer (asan), and each fuzz target
# for a bounded time (fuzz). Installs what is missing first. Usage: scripts/test.sh [preset...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
bash scripts/check-format.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux win32 win64 asan fuzz)

for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# Two tests at a time in each build. The Windows builds' tests mostly wait on Wine, and each build
# has a Wine prefix and display of its own, so they run beside the Linux builds' tests, their
# output shown once they are done. Inside a build the tests under Wine take turns (their
# RESOURCE_LOCK).
status=0
windows_runs=()
for preset in "${presets[@]}"; do
  case $preset in
    win32 | win64)
      echo "=== $preset: test (beside the others; output in build/$preset/test.log)"
      ctest --preset "$preset" -j2 >"build/$preset/test.log" 2>&1 &
      windows_runs+=("$preset:$!")
      ;;
  esac
done
for preset in "${presets[@]}"; do
  case $preset in
    win32 | win64) ;;
    *)
      echo "=== $preset: test"
      ctest --preset "$preset" -j2 || status=1
      ;;
  esac
done
for run in "${windows_runs[@]}"; do
  preset=${run%%:*}
  run_status=0
  wait "${run#*:}" || run_status=1
  echo "=== $preset: test"
  cat "build/$preset/test.log"
  [ $run_status -eq 0 ] || status=1
done
exit $status
