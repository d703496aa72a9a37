#!/usr/bin/env bash
# Runs the JVM tests under memcheck and fails on what memcheck says about our own libraries.
# -Xint keeps the JVM to its interpreter: compiled Java code rewrites itself, which memcheck
# follows only slowly.
# Usage: run-jvm-tests-under-memcheck.sh <valgrind> <java> <library folder> <JUnit launcher jar>
#                                        <class path> <test jar> <log file>
set -uo pipefail
valgrind=$1 java=$2 library_dir=$3 junit=$4 class_path=$5 test_jar=$6 log=$7

"$valgrind" --error-limit=no --num-callers=40 --smc-check=all-non-file \
  --leak-check=full --show-leak-kinds=definite --log-file="$log" \
  "$java" -Xint -Xcheck:jni -Djava.library.path="$library_dir" \
  -jar "$junit" --disable-banner --disable-ansi-colors --details=summary --fail-if-no-tests \
  --class-path "$class_path" --scan-class-path "$test_jar" 2>&1
junit_result=$?
if [ $junit_result -ne 0 ]; then
  echo "the JVM tests failed under memcheck (exit $junit_result)" >&2
  exit 1
fi

# memcheck's report is a run of blocks, each starting with an unindented line: an error, a leak
# record, or a summary line. A block that names one of our libraries is ours.
ours=$(awk '/^==[0-9]+== [^ ]/ { if (block ~ /libTolvex|Tolvex[A-Za-z]*\.cpp/) print block; block = $0; next }
            { block = block "\n" $0 }
            END { if (block ~ /libTolvex|Tolvex[A-Za-z]*\.cpp/) print block }' "$log")

for summary in 'ERROR SUMMARY: .*' 'definitely lost: .*'; do
  echo "memcheck, whole JVM: $(grep -oE -m1 "$summary" "$log")"
done
if [ -n "$ours" ]; then
  printf 'memcheck found errors or leaks in our libraries:\n%s\n' "$ours" >&2
  exit 1
fi
echo "memcheck: no error and no definite leak in libTolvex or libTolvexJ (log: $log)"
