# The reader library's functions, each with the bytes of arguments it takes on 32-bit Windows,
# where the compiler decorates a __stdcall name with them, read from the reader's function table
# (reader/TolvexFunctions.h), one function a line. Every library that stands in for the reader
# exports these under their plain names.
set(TOLVEX_FUNCTION_TABLE ${PROJECT_SOURCE_DIR}/reader/TolvexFunctions.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLVEX_FUNCTION_TABLE})
file(READ ${TOLVEX_FUNCTION_TABLE} table)
string(REGEX MATCHALL "\n +FUNCTION\\([A-Za-z]+, [A-Za-z]+, [0-9]+, " entries "${table}")
set(TOLVEX_READER_EXPORTS "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "FUNCTION\\(([A-Za-z]+), [A-Za-z]+, ([0-9]+), " matched "${entry}")
  list(APPEND TOLVEX_READER_EXPORTS "Tolvex${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
endforeach()
list(LENGTH TOLVEX_READER_EXPORTS count)
if(NOT count EQUAL 11)
  message(FATAL_ERROR "${TOLVEX_FUNCTION_TABLE}: expected the reader's 11 functions, one a line, found ${count}")
endif()
unset(count)
unset(table)
unset(entries)
list(TRANSFORM TOLVEX_READER_EXPORTS REPLACE "@[0-9]+$" "" OUTPUT_VARIABLE TOLVEX_READER_EXPORT_NAMES)

# tolvex_export_exactly(<shared library target> <name@bytes>...)
# The library exports exactly these functions under their plain names, as the reader library
# does: on Windows through a module definition (on 32-bit Windows naming them decorated, so that
# --kill-at exports them plain and dlltool -k writes an import library that maps the decorated
# names callers compile against to the plain exported ones), elsewhere through a version script
# (hidden visibility alone would still export the standard library's template instances).
function(tolvex_export_exactly target)
  set(decorated ${ARGN})
  list(TRANSFORM decorated REPLACE "@[0-9]+$" "" OUTPUT_VARIABLE plain)
  if(WIN32)
    if(TOLVEX_TARGET STREQUAL "win32")
      set(def_names ${decorated})
    else()
      set(def_names ${plain})
    endif()
    list(JOIN def_names "\n  " def_lines)
    set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(CONFIGURE OUTPUT ${def_file} CONTENT "LIBRARY Tolvex.dll\nEXPORTS\n  ${def_lines}\n")
    target_sources(${target} PRIVATE ${def_file})
    if(TOLVEX_TARGET STREQUAL "win32")
      target_link_options(${target} PRIVATE -Wl,--kill-at)
      find_program(TOLVEX_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${TOLVEX_DLLTOOL} -k -d ${def_file} -D Tolvex.dll -l $<TARGET_LINKER_FILE:${target}>
        COMMENT "Import library for the plain export names of ${target}")
    endif()
  else()
    list(JOIN plain "; " version_names)
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global: ${version_names};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${version_script})
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${version_script})
  endif()
endfunction()
