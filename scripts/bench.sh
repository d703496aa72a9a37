#!/usr/bin/env bash
# Builds what the benchmarks need and prints their figures as Markdown tables, headed by the
# machine they ran on. Installs what is missing first. Figures only: nothing passes or fails.
# Usage: scripts/bench.sh [native] [jvm] [wine]   (default: all)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(native jvm wine)

echo "### Machine"
echo
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "- CPU: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores available"
echo "- memory: $(awk '/^MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
echo "- system: $(uname -sr), $(java -version 2>&1 | head -n1), $(wine --version)"
echo "- load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

bin=build/linux/bin
linux_built=false
build_linux() {
  $linux_built && return
  cmake --preset linux >/dev/null
  cmake --build --preset linux >/dev/null
  linux_built=true
}

# A Google Benchmark program's medians as a Markdown table.
median_table() {
  "$1" --benchmark_repetitions=9 --benchmark_display_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '
      NR == 1 { print "| benchmark | real time | CPU time | input |"; print "|---|---:|---:|---|" }
      /_median"/ {
        gsub(/"/, "", $1); sub(/_median$/, "", $1); gsub(/"/, "", $8)
        printf "| `%s` | %.0f %s | %.0f %s | %s |\n", $1, $3, $5, $4, $5, $8
      }'
}

for part in "${parts[@]}"; do
  case $part in
    native)
      build_linux
      echo "### Native (Google Benchmark, median of 9 repetitions)"
      echo
      median_table "$bin/tolvex_native_bench"
      echo
      echo "### The recording proxy against a direct call (median of 9 repetitions)"
      echo
      median_table "$bin/tolvex_record_bench"
      echo
      echo "### The recording proxy's memory"
      echo
      "$bin/tolvex_record_memory_bench"
      echo
      echo "### Loading and checking a session file (one process each)"
      echo
      "$bin/tolvex_session_bench"
      echo
      # Built only where nlohmann-json's headers are installed (scripts/setup.sh does).
      if [ -x "$bin/tolvex_json_bench" ]; then
        echo "### A session line parsed: the session's reader (RapidJSON with the format's checks) against the bare parses (median of 9)"
        echo
        median_table "$bin/tolvex_json_bench"
        echo
      fi
      ;;
    jvm)
      build_linux
      echo "### Bridge against JNA (one JVM)"
      echo
      java -Djava.library.path="$bin" -Djna.library.path="$bin" \
        -cp "$bin/tolvexj.jar:$bin/tolvexj_test_support.jar:$bin/tolvexj_bench.jar:/usr/share/java/jna.jar" \
        com.velnor.windows.tolvex.bench.BridgeVersusJna
      echo
      echo "### The reader object (TolvexReader)"
      echo
      java -Djava.library.path="$bin" \
        -cp "$bin/tolvexj.jar:$bin/tolvexj_test_support.jar:$bin/tolvexj_bench.jar" \
        com.velnor.windows.tolvex.bench.ReaderBench
      echo
      ;;
    wine)
      echo "### TolvexDemo under Wine"
      echo
      cmake --preset win32 >/dev/null
      cmake --build --preset win32 >/dev/null
      # The harness's own progress lines ("[ RUN ...") are left out of the tables.
      scripts/wine-run.sh "$PWD/build/win32/bin/TolvexDemoBench.exe" | grep -v '^\[' | grep -v '^[0-9]* tests,'
      ;;
    *)
      echo "bench: unknown part '$part' (native, jvm, wine)" >&2
      exit 2
      ;;
  esac
done
