#!/usr/bin/env bash
# The `java` of the asan preset. Native libraries built with AddressSanitizer load into a JVM only
# when the sanitizer's runtime is loaded before everything else, so it is preloaded here. The JVM
# takes SIGSEGV on purpose (null checks, safepoints), so ASan must leave that signal to it; and
# LeakSanitizer cannot run in a JVM (it stops at the JVM's own threads), so leaks are looked for
# by the sanitized native tests, the JVM soak and a memcheck run instead.
set -euo pipefail
runtime=$(c++ -print-file-name=libasan.so)
export LD_PRELOAD="$runtime${LD_PRELOAD:+:$LD_PRELOAD}"
export ASAN_OPTIONS="handle_segv=0:detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
exec java "$@"
