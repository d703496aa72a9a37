# A program that returns from main without closing the reader, recorded through the proxy under
# Wine a few times over: each session must be whole, every call of the program in it, with its
# end record last and its sum chain unbroken (TolvexSession check).
# cmake "-DRECORD_ENV=<VAR=value;...>" "-DRECORD_COMMAND=<program;arguments...>"
#   "-DEXPECTED=<function>=<calls>;..."
#   "-DCHECK_COMMAND=<the tool;check>" -DCHECK_FILE=<the file as the tool names it> -DSESSION=<file>
#   -DRUNS=<n> -P RecordExitWithoutClose.cmake
foreach(run RANGE 1 ${RUNS})
  file(REMOVE "${SESSION}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=TOLVEX_SIM_REPLAY --unset=TOLVEX_SIM_AUTOPILOT ${RECORD_ENV}
            ${RECORD_COMMAND}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(status EQUAL 77)
    message("${errors}")
    return()
  endif()
  if(NOT status EQUAL 0 OR NOT output MATCHES "returning without closing" OR NOT EXISTS "${SESSION}")
    message(FATAL_ERROR "run ${run}: the recorded program failed (${status}):\n${output}${errors}")
  endif()
  if(errors MATCHES "TolvexRecord:")
    message(FATAL_ERROR "run ${run}: the proxy complained:\n${errors}")
  endif()
  file(READ "${SESSION}" session)
  foreach(expected IN LISTS EXPECTED)
    string(REPLACE "=" ";" expected "${expected}")
    list(GET expected 0 function)
    list(GET expected 1 count)
    string(REGEX MATCHALL "\"call\":\"${function}\"" calls "${session}")
    list(LENGTH calls found)
    if(NOT found EQUAL count)
      string(LENGTH "${session}" size)
      message(FATAL_ERROR "run ${run}: the session lost calls: ${found} of ${count} ${function} (${size} bytes)")
    endif()
  endforeach()
  if(output MATCHES "another thread inside a call" AND NOT session MATCHES "\"thread\":2,\"began\":\"TolvexSendCommand\"")
    message(FATAL_ERROR "run ${run}: the call under way is not in the session as begun")
  endif()
  if(NOT session MATCHES "\n{\"end\":true,[^\n]*\n$")
    message(FATAL_ERROR "run ${run}: the session does not end with its end record")
  endif()
  execute_process(COMMAND ${CHECK_COMMAND} "${CHECK_FILE}"
    OUTPUT_VARIABLE checked ERROR_VARIABLE check_errors RESULT_VARIABLE check_status)
  if(NOT check_status EQUAL 0)
    message(FATAL_ERROR "run ${run}: TolvexSession check (${check_status}):\n${checked}${check_errors}")
  endif()
endforeach()
file(REMOVE "${SESSION}")
message(STATUS "${RUNS} sessions whole")
