# A program recorded through the proxy (with the simulated reader behind it), then replayed on
# the simulated reader alone from the session file; both runs must print the same.
# cmake "-DRECORD_ENV=<VAR=value;...>" "-DRECORD_COMMAND=<program;arguments...>"
#   "-DREPLAY_ENV=<VAR=value;...>" "-DREPLAY_COMMAND=<program;arguments...>" -DSESSION=<file>
#   -P RecordThenReplay.cmake
# Under Wine, a run that wine-run.sh skips (no 32-bit support) ends the test as skipped.
file(REMOVE "${SESSION}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=TOLVEX_SIM_REPLAY --unset=TOLVEX_SIM_AUTOPILOT ${RECORD_ENV}
          ${RECORD_COMMAND}
  OUTPUT_VARIABLE recorded ERROR_VARIABLE recorded_errors RESULT_VARIABLE recorded_status)
if(recorded_status EQUAL 77)
  message("${recorded_errors}")
  return()
endif()
if(NOT recorded_status EQUAL 0 OR NOT EXISTS "${SESSION}")
  message(FATAL_ERROR "the recording run failed (${recorded_status}):\n${recorded}${recorded_errors}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=TOLVEX_RECORD_TARGET --unset=TOLVEX_SIM_AUTOPILOT ${REPLAY_ENV}
          ${REPLAY_COMMAND}
  OUTPUT_VARIABLE replayed ERROR_VARIABLE replayed_errors RESULT_VARIABLE replayed_status)
# A strict replay that departed from the recording is no replay of it, whatever it printed.
if(REPLAY_ENV MATCHES "TOLVEX_SIM_REPLAY_MODE=strict" AND replayed_errors MATCHES "TolvexSim: replay strict: departure")
  message(FATAL_ERROR "the strict replay departed from the recording:\n${replayed_errors}")
endif()
if(NOT replayed_status EQUAL 0 OR NOT recorded STREQUAL replayed)
  message(FATAL_ERROR "the replayed run (${replayed_status}) differs from the recorded one\n"
    "recorded:\n${recorded}\nreplayed:\n${replayed}${replayed_errors}")
endif()
file(REMOVE "${SESSION}")
message(STATUS "replayed as recorded:\n${replayed}")
