# Fails unless a library exports exactly the expected names, as a loader sees them.
# cmake -DLIBRARY=<file> -DLISTER=<nm or objdump> "-DEXPECTED=<name;name;...>" -P CheckExports.cmake
get_filename_component(lister_name "${LISTER}" NAME)
if(lister_name MATCHES "objdump")
  # A PE file's export names: the rows "\t[   0] Name" under "[Ordinal/Name Pointer] Table",
  # up to the next empty line.
  execute_process(COMMAND "${LISTER}" -p "${LIBRARY}"
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(FIND "${listing}" "[Ordinal/Name Pointer] Table" table_start)
  set(rows "")
  if(table_start GREATER_EQUAL 0)
    string(SUBSTRING "${listing}" ${table_start} -1 table)
    string(FIND "${table}" "\n\n" table_end)
    string(SUBSTRING "${table}" 0 ${table_end} table)
    string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" rows "${table}")
  endif()
  set(name_pattern "^\n\t\\[ *[0-9]+\\] (.+)$")
else()
  # ELF dynamic symbols, "<name> <type> <address> [<size>]" for each one the library defines.
  execute_process(COMMAND "${LISTER}" -D --defined-only --format=posix "${LIBRARY}"
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" rows "${listing}")
  set(name_pattern "^([^ ]+) [A-Za-z] ")
endif()

set(exported "")
foreach(row IN LISTS rows)
  if(row MATCHES "${name_pattern}")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)
set(expected ${EXPECTED})
list(SORT expected)

if(NOT exported STREQUAL expected)
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  string(REPLACE ";" "\n  " exported_lines "${exported}")
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported_lines}\nexpected\n  ${expected_lines}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY} exports exactly the ${count} expected names")
