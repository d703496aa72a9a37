# Checks one build's release set as a user gets it: every archive unpacked holds exactly its
# files; every shipped binary is stripped, links to a debug file that the set holds and that has
# the debug information; Windows binaries are GUI-subsystem images; the version tables are keyed
# and valued as Windows' resource tools write them.
# Usage: cmake -DRELEASE_DIR=<build>/release -DPLATFORM=<win32|win64|linux-x86_64>
#              -DVERSION=<x.y.z> -DDEMO_VERSION=<x.y.z.n> -DOBJDUMP=<objdump>
#              [-DWINDRES=<windres>] [-DGDB=<gdb>] -DWORK_DIR=<scratch folder>
#              -P CheckReleaseSet.cmake
set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

# What each platform's set holds: <archive> <its files, sorted>.
set(win32_archives TolvexDemo-${DEMO_VERSION}-win32.zip TolvexSim-${VERSION}-win32.zip)
set(TolvexDemo-${DEMO_VERSION}-win32.zip_files
  README.txt TolvexDemo.exe simulated-reader/SIMULATED.txt simulated-reader/Tolvex.dll)
set(TolvexSim-${VERSION}-win32.zip_files
  TolvexSim-${VERSION}-win32/README.md TolvexSim-${VERSION}-win32/bin/Tolvex.dll
  TolvexSim-${VERSION}-win32/include/Tolvex.h TolvexSim-${VERSION}-win32/include/TolvexSim.h
  TolvexSim-${VERSION}-win32/lib/libTolvex.dll.a)
set(win64_archives TolvexSim-${VERSION}-win64.zip)
set(TolvexSim-${VERSION}-win64.zip_files
  TolvexSim-${VERSION}-win64/README.md TolvexSim-${VERSION}-win64/bin/Tolvex.dll
  TolvexSim-${VERSION}-win64/include/Tolvex.h TolvexSim-${VERSION}-win64/include/TolvexSim.h
  TolvexSim-${VERSION}-win64/lib/libTolvex.dll.a)
set(linux-x86_64_archives TolvexSim-${VERSION}-linux-x86_64.tar.gz)
set(TolvexSim-${VERSION}-linux-x86_64.tar.gz_files
  TolvexSim-${VERSION}-linux-x86_64/README.md TolvexSim-${VERSION}-linux-x86_64/include/Tolvex.h
  TolvexSim-${VERSION}-linux-x86_64/include/TolvexSim.h TolvexSim-${VERSION}-linux-x86_64/lib/libTolvex.so)

# A function of each Linux binary and the source file a debugger finds it in.
set(debugged_functions
  libTolvex.so TolvexOpenDevice Exports.cpp
  libTolvexJ.so Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1openDevice TolvexJ.cpp)

# The version tables the contract gives: <binary> <FileVersion and ProductVersion text>.
set(version_tables TolvexDemo.exe "1, 0, 0, 1" TolvexJ.dll "1.0.0.2")

set(dist ${RELEASE_DIR}/dist)
set(debug_dir ${dist}/debug/${PLATFORM})
file(REMOVE_RECURSE ${WORK_DIR})

# ---- the archives ----
set(binaries "")
foreach(archive IN LISTS ${PLATFORM}_archives)
  set(unpacked ${WORK_DIR}/${archive})
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${dist}/${archive}
                  WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE failed)
  if(failed)
    problem("${archive}: cannot be unpacked")
    continue()
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${unpacked} ${unpacked}/*)
  list(SORT files)
  if(NOT files STREQUAL ${archive}_files)
    problem("${archive} holds: ${files}\n    expected: ${${archive}_files}")
  endif()
  file(GLOB_RECURSE archive_binaries ${unpacked}/*.exe ${unpacked}/*.dll ${unpacked}/*.so)
  list(APPEND binaries ${archive_binaries})
endforeach()
# A kit's headers: the reader maker's interface as it is, with none of our helpers, and every
# header they include shipped beside them.
file(GLOB_RECURSE kit_headers ${WORK_DIR}/*/include/*.h)
foreach(header IN LISTS kit_headers)
  get_filename_component(name ${header} NAME)
  get_filename_component(folder ${header} DIRECTORY)
  file(STRINGS ${header} includes REGEX "^#include \"")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${include}")
    if(NOT EXISTS ${folder}/${included})
      problem("${name} includes ${included}, which the kit does not ship")
    endif()
  endforeach()
  if(name STREQUAL "Tolvex.h")
    file(READ ${header} interface)
    if(interface MATCHES "template|static inline|TolvexFieldText")
      problem("the kit's Tolvex.h carries helpers of ours beside the reader's interface")
    endif()
  endif()
endforeach()

# The bridge ships inside the Java SDK's jars, from the release's stripped copy.
file(GLOB bridge ${RELEASE_DIR}/bin/TolvexJ.dll ${RELEASE_DIR}/bin/libTolvexJ.so)
list(APPEND binaries ${bridge})
if(NOT binaries)
  problem("no shipped binary found")
endif()

# ---- stripped binaries and their debug files ----
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  execute_process(COMMAND ${OBJDUMP} -h -p -t ${binary} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    problem("${name}: ${OBJDUMP} cannot read it")
    continue()
  endif()
  if(headers MATCHES "\\.debug_")
    problem("${name}: carries debug sections")
  endif()
  if(NOT headers MATCHES "SYMBOL TABLE:\nno symbols")
    problem("${name}: carries a symbol table")
  endif()
  if(NOT headers MATCHES "\\.gnu_debuglink")
    problem("${name}: has no debug link")
  endif()
  if(name MATCHES "\\.(exe|dll)$" AND NOT headers MATCHES "Subsystem\t\t00000002\t\\(Windows GUI\\)")
    problem("${name}: not a Windows GUI subsystem image")
  endif()

  execute_process(COMMAND ${OBJDUMP} -s -j .gnu_debuglink ${binary} OUTPUT_VARIABLE link_dump)
  string(REGEX MATCHALL "\n [0-9a-f]+ [0-9a-f ]+  ([^\n]*)" link_rows "${link_dump}")
  string(REGEX REPLACE "\n [0-9a-f]+ [0-9a-f ]+  ([^\n]*)" "\\1" link_text "${link_rows}")
  string(REPLACE ";" "" link_text "${link_text}")
  if(NOT link_text MATCHES "^${name}\\.debug\\.")
    problem("${name}: its debug link names '${link_text}', not ${name}.debug")
  endif()
  set(debug_file ${debug_dir}/${name}.debug)
  if(NOT EXISTS ${debug_file})
    problem("${name}: the set has no ${PLATFORM} debug file ${name}.debug")
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -h ${debug_file} OUTPUT_VARIABLE debug_headers)
  if(NOT debug_headers MATCHES "\\.debug_info")
    problem("${name}.debug: holds no debug information")
  endif()

  # A debugger that finds the debug file beside the binary takes its lines from it (it checks
  # the link's checksum).
  list(FIND debugged_functions ${name} at)
  if(GDB AND at GREATER -1)
    math(EXPR at "${at} + 1")
    list(SUBLIST debugged_functions ${at} 2 function_and_source)
    list(GET function_and_source 0 function)
    list(GET function_and_source 1 source)
    get_filename_component(folder ${binary} DIRECTORY)
    file(COPY ${debug_file} DESTINATION ${folder})
    execute_process(COMMAND ${GDB} -nx -batch -ex "info line ${function}" ${binary}
                    OUTPUT_VARIABLE gdb_out ERROR_VARIABLE gdb_err)
    if(NOT gdb_out MATCHES "Line [0-9]+ of \"[^\"]*${source}\"")
      problem("${name}: a debugger beside ${name}.debug finds no line of ${source} for ${function}:\n${gdb_out}${gdb_err}")
    endif()
  elseif(GDB)
    problem("${name}: no function to look up with the debugger")
  endif()
endforeach()

# ---- version tables ----
if(WINDRES)
  foreach(binary IN LISTS binaries)
    get_filename_component(name ${binary} NAME)
    list(FIND version_tables ${name} at)
    if(at EQUAL -1)
      continue()
    endif()
    math(EXPR at "${at} + 1")
    list(GET version_tables ${at} version)
    execute_process(COMMAND ${WINDRES} -J coff -O rc -i ${binary} OUTPUT_VARIABLE resources
                    RESULT_VARIABLE failed)
    if(failed)
      problem("${name}: ${WINDRES} cannot read its resources")
      continue()
    endif()
    foreach(expected "BLOCK \"StringFileInfo\"" "BLOCK \"040904b0\"" "VALUE \"Translation\", 0x409, 1200"
                     "VALUE \"FileVersion\", \"${version}\"" "VALUE \"ProductVersion\", \"${version}\"")
      string(FIND "${resources}" "${expected}" found)
      if(found EQUAL -1)
        problem("${name}: its version table lacks ${expected}")
      endif()
    endforeach()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "release set of ${PLATFORM} in ${dist}:\n${problems}")
endif()
list(LENGTH binaries count)
message(STATUS "release set of ${PLATFORM}: archives as expected; ${count} binaries stripped with debug files")
