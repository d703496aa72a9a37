# Fails unless the library exports exactly the eight native methods of VelnorTolvex.
# cmake -DLIBRARY=<file> -DLISTER=<nm or objdump> -P CheckExports.cmake
set(expected
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1SendCommand
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1clearCardData
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1closeDevice
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getCardData
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getCardDataState
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getDeviceConnectedState
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getProductID
  Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1openDevice)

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
  # ELF dynamic symbols: "<address> <type> <name>" for each one the library defines.
  execute_process(COMMAND "${LISTER}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" rows "${listing}")
  set(name_pattern "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
endif()

set(exported "")
foreach(row IN LISTS rows)
  if(row MATCHES "${name_pattern}")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  string(REPLACE ";" "\n  " exported_lines "${exported}")
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported_lines}\nexpected\n  ${expected_lines}")
endif()
message(STATUS "${LIBRARY} exports exactly the eight native methods")
