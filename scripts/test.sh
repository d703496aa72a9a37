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
status=0
for preset in "${presets[@]}"; do
  echo "=== $preset: test"
  ctest --preset "$preset" || status=1
done
exit $status
