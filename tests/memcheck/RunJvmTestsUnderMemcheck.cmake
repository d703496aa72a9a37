# Runs the JVM tests under memcheck and fails on what memcheck says about our own libraries.
# -Xint keeps the JVM to its interpreter: compiled Java code rewrites itself, which memcheck
# follows only slowly.
execute_process(
  COMMAND ${VALGRIND} --error-limit=no --num-callers=40 --smc-check=all-non-file
    --leak-check=full --show-leak-kinds=definite --log-file=${LOG}
    ${JAVA} -Xint -Xcheck:jni -Djava.library.path=${LIBRARY_DIR}
    -jar ${JUNIT} --disable-banner --disable-ansi-colors --details=summary --fail-if-no-tests
    --class-path ${CLASS_PATH} --scan-class-path ${TEST_JAR}
  OUTPUT_VARIABLE junit_output
  ERROR_VARIABLE junit_output
  RESULT_VARIABLE junit_result)
message("${junit_output}")
if(NOT junit_result EQUAL 0)
  message(FATAL_ERROR "the JVM tests failed under memcheck (exit ${junit_result})")
endif()

# memcheck's report is a run of blocks, each starting with an unindented line: an error, a leak
# record, or a summary line. A block that names one of our libraries is ours.
file(STRINGS ${LOG} lines)
set(block "")
set(ours "")
foreach(line IN LISTS lines ITEMS "==0== end")
  if(line MATCHES "^==[0-9]+== [^ ]")
    if(block MATCHES "libTolvex|Tolvex[A-Za-z]*\\.cpp")
      string(APPEND ours "${block}\n")
    endif()
    set(block "${line}")
  else()
    string(APPEND block "\n${line}")
  endif()
endforeach()

foreach(summary "ERROR SUMMARY: [^;]*" "definitely lost: [^;]*")
  string(REGEX MATCH "${summary}" found "${lines}")
  message("memcheck, whole JVM: ${found}")
endforeach()
if(ours)
  message(FATAL_ERROR "memcheck found errors or leaks in our libraries:\n${ours}")
endif()
message("memcheck: no error and no definite leak in libTolvex or libTolvexJ (log: ${LOG})")
