# Proves that the record's item table stops the build when it and the record's struct drift apart:
# copies of reader/Tolvex.h and reader/TolvexRecordItems.h, compiled as C and as C++, first as they
# are (they must compile), then with one field of the struct narrower and with one more field (each
# must fail with the check that names it).
# Usage: cmake -DREADER_DIR=<reader/> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -DWORK_DIR=<scratch>
#              -P CheckDriftFailsTheBuild.cmake
file(READ ${READER_DIR}/Tolvex.h interface)
set(problems "")

# Compiles a file including the table against `header_text` as Tolvex.h; sets `output` and
# `failed`.
function(compile_with header_text language)
  set(dir ${WORK_DIR}/${language})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/Tolvex.h "${header_text}")
  file(COPY ${READER_DIR}/TolvexRecordItems.h DESTINATION ${dir})
  if(language STREQUAL "c")
    set(source ${dir}/items.c)
    set(compiler ${C_COMPILER})
  else()
    set(source ${dir}/items.cpp)
    set(compiler ${CXX_COMPILER} -std=c++17)
  endif()
  file(WRITE ${source} "#include \"TolvexRecordItems.h\"\n")
  execute_process(COMMAND ${compiler} -fsyntax-only ${source}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(output "${out}${err}" PARENT_SCOPE)
  if(result EQUAL 0)
    set(failed FALSE PARENT_SCOPE)
  else()
    set(failed TRUE PARENT_SCOPE)
  endif()
endfunction()

string(REPLACE "char Track2[256];" "char Track2[252];" narrower "${interface}")
string(REPLACE "int32_t CardSwipeStatus;" "int32_t CardSwipeStatus;\n    int32_t Unlisted;" longer "${interface}")
if(narrower STREQUAL interface OR longer STREQUAL interface)
  message(FATAL_ERROR "Tolvex.h no longer has the fields this check changes")
endif()

foreach(language c cxx)
  compile_with("${interface}" ${language})
  if(failed)
    string(APPEND problems "  ${language}: the table does not compile against the real record:\n${output}\n")
  endif()
  compile_with("${narrower}" ${language})
  if(NOT failed OR NOT output MATCHES "Track2 width")
    string(APPEND problems "  ${language}: a narrower Track2 was not stopped by its width check:\n${output}\n")
  endif()
  compile_with("${longer}" ${language})
  if(NOT failed OR NOT output MATCHES "the items fill the whole record")
    string(APPEND problems "  ${language}: a field missing from the table was not stopped:\n${output}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The record's item table does not guard the record:\n${problems}")
endif()
message("the item table stops a drifted record, in C and in C++")
