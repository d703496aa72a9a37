#!/usr/bin/env bash
# The Java SDK as a user gets it: the two jars of the release set (the SDK with its natives, and
# the simulated reader's) copied into an empty folder beside a program of one's own, the README's
# first program, run there with a clean environment: no java.library.path, nothing of the build on
# any path. Passes when the program hears the simulated reader's first swipe, masked.
# Usage: run-java-from-jars.sh <java> <tolvexj jar> <tolvex-sim jar> <program source> <scratch folder>
set -euo pipefail
java=$1
scratch=$5
rm -rf "$scratch"
mkdir -p "$scratch/tmp"
cp "$2" "$scratch/tolvexj.jar"
cp "$3" "$scratch/tolvex-sim.jar"
cp "$4" "$scratch/"
cd "$scratch"
output=$(env -i PATH=/usr/bin:/bin HOME="$scratch" TOLVEX_SIM_AUTOPILOT=200 \
  timeout 120 "$java" -Djava.io.tmpdir="$scratch/tmp" -cp tolvexj.jar:tolvex-sim.jar "$(basename "$4")" 2>&1) || {
  echo "FAIL: the program did not end well:"
  echo "$output"
  exit 1
}
echo "$output"
grep -qx 'Card 411111\*\*\*\*\*\*1111, CARD ONE TEST' <<<"$output" || { echo "FAIL: no masked swipe heard"; exit 1; }
if grep -q 4111111111111111 <<<"$output"; then
  echo "FAIL: a clear card number was printed"
  exit 1
fi
