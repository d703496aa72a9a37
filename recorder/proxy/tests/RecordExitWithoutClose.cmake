# A program that returns from main without closing the reader, recorded through the proxy under
# Wine a few times over: each session must be whole, every call of the program in it (a burst of
# 2000 state reads just before the end included), with its end record last and its sum chain
# unbroken (TolvexSession check).
# cmake "-DRECORD_ENV=<VAR=value;...>" "-DRECORD_COMMAND=<program;arguments...>"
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
  string(REGEX MATCHALL "\"call\":\"TolvexGetDeviceState\"" reads "${session}")
  string(REGEX MATCHALL "\"call\":\"TolvexGetCardData\"" records "${session}")
  list(LENGTH reads read_count)
  list(LENGTH records record_count)
  if(NOT read_count EQUAL 2000 OR NOT record_count EQUAL 3 OR NOT session MATCHES "\"call\":\"TolvexGetPID\"")
    string(LENGTH "${session}" size)
    message(FATAL_ERROR "run ${run}: the session lost calls: ${read_count} of 2000 state reads, "
      "${record_count} of 3 records (${size} bytes)")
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
