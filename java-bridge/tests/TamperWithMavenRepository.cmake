# A copy of the Maven-layout repository whose tolvexj jar gained a byte; resolving from it with
# RESOLVER must fail on that jar's checksum (the test matches the message).
file(REMOVE_RECURSE ${WORK})
file(COPY ${REPOSITORY}/ DESTINATION ${WORK})
file(APPEND ${WORK}/com/velnor/tolvex/tolvexj/${VERSION}/tolvexj-${VERSION}.jar "x")
execute_process(COMMAND ${CMAKE_COMMAND} -DREPOSITORY=${WORK}
  "-DARTIFACTS=com.velnor.tolvex:tolvexj" -DJAVA=${JAVA} -DPROGRAM=none -P ${RESOLVER}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
message("${errors}")
if(result EQUAL 0)
  message(FATAL_ERROR "a changed jar was resolved")
endif()
