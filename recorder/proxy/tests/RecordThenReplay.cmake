# Under Wine: a scenario recorded through the proxy (with the simulated reader behind it), then
# replayed on the simulated reader alone, whose device model is set to fail the open; both runs
# must print the same.
# cmake -DEMULATOR=<wine-run.sh> -DRECORDER=<exe beside the proxy> -DPLAIN=<exe beside the
#   simulated reader> -DSIMULATOR=<its Tolvex.dll> -DSCENARIO=<name> -DMODE=<strict|follow>
#   -DSESSION=<file> -P RecordThenReplay.cmake
file(REMOVE "${SESSION}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=TOLVEX_SIM_REPLAY "TOLVEX_RECORD_TARGET=Z:${SIMULATOR}"
          "TOLVEX_RECORD_FILE=Z:${SESSION}" TOLVEX_RECORD_COMMANDS=text
          ${EMULATOR} ${RECORDER} ${SCENARIO}
  OUTPUT_VARIABLE recorded ERROR_VARIABLE recorded_errors RESULT_VARIABLE recorded_status)
if(recorded_status EQUAL 77)
  message("${recorded_errors}")
  return()
endif()
if(NOT recorded_status EQUAL 0 OR NOT EXISTS "${SESSION}")
  message(FATAL_ERROR "the recording run failed (${recorded_status}):\n${recorded}${recorded_errors}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=TOLVEX_RECORD_TARGET "TOLVEX_SIM_REPLAY=Z:${SESSION}"
          TOLVEX_SIM_REPLAY_MODE=${MODE} TOLVEX_SIM_REPLAY_SPEED=0
          "TOLVEX_SIM_STARTUP=fault TolvexOpenDevice fail 9"
          ${EMULATOR} ${PLAIN} ${SCENARIO}
  OUTPUT_VARIABLE replayed ERROR_VARIABLE replayed_errors RESULT_VARIABLE replayed_status)
if(NOT replayed_status EQUAL 0 OR NOT recorded STREQUAL replayed)
  message(FATAL_ERROR "the replayed run (${replayed_status}) differs from the recorded one\n"
    "recorded:\n${recorded}\nreplayed:\n${replayed}${replayed_errors}")
endif()
file(REMOVE "${SESSION}")
message(STATUS "${SCENARIO} replayed in ${MODE} mode as recorded:\n${replayed}")
