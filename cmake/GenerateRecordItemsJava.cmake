# Run at build time: writes OUTPUT from the Java template TEMPLATE, its @TOLVEX_RECORD_ITEM_CONSTANTS@
# replaced by one enum constant per item of the record's item table in HEADER
# (reader/TolvexRecordItems.h), in the table's order, each with its one-line comment.
# With SOURCES and STAGE, STAGE first becomes a fresh copy of the SOURCES tree, so that the
# Javadoc and the -sources jar see the written file among the others (OUTPUT then lies in STAGE).

cmake_minimum_required(VERSION 3.25)

file(READ ${HEADER} header)
# A ";" in a comment would split CMake's lists: it travels as a placeholder.
string(REPLACE ";" "<semicolon>" header "${header}")
set(item_pattern "ITEM\\(([A-Za-z0-9]+), (TEXT|NUMBER), [0-9]+, [0-9]+, \"[^\"]*\", ([A-Z0-9_]+), \"([^\"]*)\"\\)")
string(REGEX MATCHALL "${item_pattern}" items "${header}")
list(LENGTH items count)
if(NOT count EQUAL 33)
  message(FATAL_ERROR "${HEADER}: expected the record's 33 items, one a line, found ${count}")
endif()

set(constants "")
foreach(item IN LISTS items)
  string(REGEX MATCH "${item_pattern}" matched "${item}")
  if(constants)
    string(APPEND constants ",\n")
  endif()
  string(APPEND constants "        /** ${CMAKE_MATCH_4} */\n        ${CMAKE_MATCH_3}")
endforeach()
string(REPLACE "<semicolon>" ";" TOLVEX_RECORD_ITEM_CONSTANTS "${constants}")

file(READ ${TEMPLATE} template)
string(REPLACE "@TOLVEX_RECORD_ITEM_CONSTANTS@" "${TOLVEX_RECORD_ITEM_CONSTANTS}" java "${template}")
if(STAGE)
  file(REMOVE_RECURSE ${STAGE})
  file(COPY ${SOURCES}/ DESTINATION ${STAGE})
endif()
file(WRITE ${OUTPUT} "${java}")
