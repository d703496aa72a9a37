# A program whose call into the reader library crashes (an exception nobody handles) or hangs,
# recorded through the proxy under Wine: the file must hold the call under way as a began line,
# and, at a crash, the crash's problem line and no end record (TolvexSession check then reports the
# session incomplete); a hung call's line follows its began line once it returns.
# cmake "-DRECORD_ENV=<VAR=value;...>" "-DRECORD_COMMAND=<program;arguments...>" -DMODE=crash|hang
#   "-DCHECK_COMMAND=<the tool;check>" -DCHECK_FILE=<the file as the tool names it> -DSESSION=<file>
#   -P RecordCrashAndHang.cmake
file(REMOVE "${SESSION}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=TOLVEX_SIM_REPLAY --unset=TOLVEX_SIM_AUTOPILOT ${RECORD_ENV}
          ${RECORD_COMMAND}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(status EQUAL 77)
  message("${errors}")
  return()
endif()
if(NOT EXISTS "${SESSION}")
  message(FATAL_ERROR "no session was written (${status}):\n${output}${errors}")
endif()
file(READ "${SESSION}" session)
if(NOT session MATCHES "\n{\"seq\":([0-9]+),\"t\":[0-9]+,\"thread\":1,\"began\":\"TolvexSendCommand\",")
  message(FATAL_ERROR "the call under way is not in the session:\n${session}")
endif()
set(began_seq ${CMAKE_MATCH_1})
execute_process(COMMAND ${CHECK_COMMAND} "${CHECK_FILE}"
  OUTPUT_VARIABLE checked ERROR_VARIABLE check_errors RESULT_VARIABLE check_status)
if(MODE STREQUAL "crash")
  if(status EQUAL 0 OR output MATCHES "still running")
    message(FATAL_ERROR "the crash did not go on (${status}):\n${output}${errors}")
  endif()
  if(NOT session MATCHES "\"problem\":\"the process crashed with an unhandled exception 0xC0000005\""
     OR session MATCHES "{\"end\":true")
    message(FATAL_ERROR "the crash is not in the session as it should be:\n${session}")
  endif()
  if(NOT check_status EQUAL 1 OR NOT "${checked}${check_errors}" MATCHES "incomplete")
    message(FATAL_ERROR "TolvexSession check (${check_status}) did not find the session incomplete:\n"
      "${checked}${check_errors}")
  endif()
else()
  if(NOT status EQUAL 0 OR NOT output MATCHES "the call under way is in the file")
    message(FATAL_ERROR "the hung program failed (${status}):\n${output}${errors}")
  endif()
  if(NOT session MATCHES "began\":\"TolvexSendCommand\"[^\n]*\n.*{\"seq\":${began_seq},[^\n]*\"call\":\"TolvexSendCommand\""
     OR NOT session MATCHES "\n{\"end\":true,[^\n]*\"began\":1,")
    message(FATAL_ERROR "the hung call's line does not follow its began line:\n${session}")
  endif()
  if(NOT check_status EQUAL 0)
    message(FATAL_ERROR "TolvexSession check (${check_status}):\n${checked}${check_errors}")
  endif()
endif()
file(REMOVE "${SESSION}")
message(STATUS "the ${MODE} is in the session")
