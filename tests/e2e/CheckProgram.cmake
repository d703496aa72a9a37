# Checks that TolvexDemo.exe is a 32-bit x86 GUI program that needs, besides the system's own
# DLLs, only Tolvex.dll. Usage: cmake -DPROGRAM=<exe> -DOBJDUMP=<objdump> -P CheckProgram.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()

set(problems "")
foreach(expected "file format pei-i386" "Magic\t\t\t010b\t(PE32)" "Subsystem\t\t00000002\t(Windows GUI)")
  string(FIND "${headers}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND problems "  missing: ${expected}\n")
  endif()
endforeach()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(SORT imports CASE INSENSITIVE)
set(expected_imports KERNEL32.dll msvcrt.dll Tolvex.dll USER32.dll)
if(NOT imports STREQUAL expected_imports)
  string(APPEND problems "  imports: ${imports}\n  expected: ${expected_imports}\n")
endif()

if(problems)
  message(FATAL_ERROR "${PROGRAM}:\n${problems}")
endif()
message(STATUS "${PROGRAM}: PE32 i386 GUI program importing ${imports}")
