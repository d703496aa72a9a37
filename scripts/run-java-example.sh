#!/usr/bin/env bash
# Builds the Linux preset's Java bridge and runs the example SwipePrinter against the simulated
# reader, whose autopilot swipes a sample card every second (TOLVEX_SIM_AUTOPILOT, in ms).
# Arguments go to the example; without any it prints three swipes or gives up after 30 s.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
[ $# -gt 0 ] || set -- --swipes 3 --timeout 30

cmake --preset linux >/dev/null
cmake --build --preset linux --target tolvexj tolvex_sim_jar tolvexj_examples
bin=build/linux/bin
export TOLVEX_SIM_AUTOPILOT=${TOLVEX_SIM_AUTOPILOT:-1000}
# The jars alone: tolvexj.jar brings the bridge's natives, tolvex-sim.jar the simulated reader.
exec java -cp "$bin/tolvexj.jar:$bin/tolvex-sim.jar:$bin/tolvexj-examples.jar" \
  com.velnor.windows.tolvex.examples.SwipePrinter "$@"
