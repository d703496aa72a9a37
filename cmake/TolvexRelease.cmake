# The release set of this build's platform, made on every build into <build>/release/dist, from
# where scripts/release.sh gathers the three platforms' sets into dist/:
#   - shipped binaries stripped of symbols, each with a debug link to its debug file;
#   - the debug files on their own, under debug/<platform>/;
#   - the archives a user downloads: TolvexDemo (win32) and the simulated reader's kit (every
#     platform).
set(TOLVEX_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(TOLVEX_RELEASE_DIST ${TOLVEX_RELEASE_DIR}/dist)
if(TOLVEX_TARGET STREQUAL "linux")
  set(TOLVEX_RELEASE_PLATFORM linux-x86_64)
else()
  set(TOLVEX_RELEASE_PLATFORM ${TOLVEX_TARGET})
endif()
set(TOLVEX_RELEASE_DEBUG_DIR ${TOLVEX_RELEASE_DIST}/debug/${TOLVEX_RELEASE_PLATFORM})
set(tolvex_release_outputs "")

# tolvex_release_binary(<target> <file name>): the target's file stripped into <build>/release/bin,
# its debug information into the platform's debug folder.
function(tolvex_release_binary target file)
  set(stripped ${TOLVEX_RELEASE_DIR}/bin/${file})
  set(debug ${TOLVEX_RELEASE_DEBUG_DIR}/${file}.debug)
  add_custom_command(OUTPUT ${stripped} ${debug}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVEX_RELEASE_DIR}/bin ${TOLVEX_RELEASE_DEBUG_DIR}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    # The link names the debug file and its checksum, so a debugger finds it beside the binary.
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug} $<TARGET_FILE:${target}> ${stripped}
    DEPENDS ${target}
    COMMENT "Stripping ${file} for the release, its debug information kept apart")
  set(tolvex_release_outputs ${tolvex_release_outputs} ${stripped} ${debug} PARENT_SCOPE)
endfunction()

# tolvex_release_archive(<archive file> <format> <source> <path in archive> ...): an archive of
# the given files, in format zip or gnutar (gzip-compressed), in the release's dist folder.
function(tolvex_release_archive archive format)
  set(stage ${TOLVEX_RELEASE_DIR}/stage/${archive})
  set(copies "")
  set(sources "")
  set(entries "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs source destination)
    get_filename_component(folder ${stage}/${destination} DIRECTORY)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${stage}/${destination})
    list(APPEND sources ${source})
    string(REGEX REPLACE "/.*" "" entry ${destination})
    list(APPEND entries ${entry})
  endwhile()
  list(REMOVE_DUPLICATES entries)
  if(format STREQUAL "zip")
    set(tar_options cf)
  else()
    set(tar_options czf)
  endif()
  add_custom_command(OUTPUT ${TOLVEX_RELEASE_DIST}/${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVEX_RELEASE_DIST}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
            ${CMAKE_COMMAND} -E tar ${tar_options} ${TOLVEX_RELEASE_DIST}/${archive} --format=${format} -- ${entries}
    DEPENDS ${sources}
    COMMENT "Packing ${archive}")
  set(tolvex_release_outputs ${tolvex_release_outputs} ${TOLVEX_RELEASE_DIST}/${archive} PARENT_SCOPE)
endfunction()

# tolvex_release_text(<template> <output name> <CRLF|UNIX>): a text of the set with the versions
# filled in; the demo's texts for Windows users get CRLF line ends.
function(tolvex_release_text template output newline)
  configure_file(${template} ${TOLVEX_RELEASE_DIR}/texts/${output} @ONLY NEWLINE_STYLE ${newline})
endfunction()

# The simulated reader's kit: the library, its headers and the two pages about it, each page's
# headings one level down under the kit's own title.
set(TOLVEX_SIM_README_SECTION "")
foreach(page simulated-reader swipe-report)
  set(page_file ${PROJECT_SOURCE_DIR}/docs/${page}.md)
  file(READ ${page_file} page_text)
  string(REGEX REPLACE "(^|\n)#" "\\1##" page_text "${page_text}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\([a-z-]+\\.md\\)" "\"\\1\"" page_text "${page_text}")
  string(APPEND TOLVEX_SIM_README_SECTION "${page_text}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_file})
endforeach()

set(sim_kit TolvexSim-${PROJECT_VERSION}-${TOLVEX_RELEASE_PLATFORM})
set(sim_readme_template ${PROJECT_SOURCE_DIR}/platform/reader-sim/release/README.md.in)
set(sim_kit_files
  ${PROJECT_SOURCE_DIR}/reader/Tolvex.h ${sim_kit}/include/Tolvex.h
  ${PROJECT_SOURCE_DIR}/platform/reader-sim/include/TolvexSim.h ${sim_kit}/include/TolvexSim.h)
tolvex_release_text(${sim_readme_template} ${sim_kit}.md UNIX)
if(WIN32)
  tolvex_release_binary(Tolvex Tolvex.dll)
  list(APPEND sim_kit_files
    ${TOLVEX_RELEASE_DIR}/bin/Tolvex.dll ${sim_kit}/bin/Tolvex.dll
    $<TARGET_LINKER_FILE:Tolvex> ${sim_kit}/lib/libTolvex.dll.a
    ${TOLVEX_RELEASE_DIR}/texts/${sim_kit}.md ${sim_kit}/README.md)
  tolvex_release_archive(${sim_kit}.zip zip ${sim_kit_files})
else()
  tolvex_release_binary(Tolvex libTolvex.so)
  list(APPEND sim_kit_files
    ${TOLVEX_RELEASE_DIR}/bin/libTolvex.so ${sim_kit}/lib/libTolvex.so
    ${TOLVEX_RELEASE_DIR}/texts/${sim_kit}.md ${sim_kit}/README.md)
  tolvex_release_archive(${sim_kit}.tar.gz gnutar ${sim_kit_files})
endif()

# The bridge, stripped, for the Java SDK's jars to carry.
if(TARGET TolvexJ)
  if(WIN32)
    tolvex_release_binary(TolvexJ TolvexJ.dll)
  else()
    tolvex_release_binary(TolvexJ libTolvexJ.so)
  endif()
endif()

# TolvexDemo: the program, what it needs, and the simulated reader to try it without a reader.
if(TARGET TolvexDemo AND TOLVEX_TARGET STREQUAL "win32")
  tolvex_release_binary(TolvexDemo TolvexDemo.exe)
  set(demo_texts ${PROJECT_SOURCE_DIR}/demo/app/release)
  tolvex_release_text(${demo_texts}/README.txt.in TolvexDemo-README.txt CRLF)
  tolvex_release_text(${demo_texts}/SIMULATED.txt.in TolvexDemo-SIMULATED.txt CRLF)
  tolvex_release_archive(TolvexDemo-${TOLVEX_DEMO_VERSION}-win32.zip zip
    ${TOLVEX_RELEASE_DIR}/bin/TolvexDemo.exe TolvexDemo.exe
    ${TOLVEX_RELEASE_DIR}/texts/TolvexDemo-README.txt README.txt
    ${TOLVEX_RELEASE_DIR}/bin/Tolvex.dll simulated-reader/Tolvex.dll
    ${TOLVEX_RELEASE_DIR}/texts/TolvexDemo-SIMULATED.txt simulated-reader/SIMULATED.txt)
endif()

add_custom_target(tolvex_release ALL DEPENDS ${tolvex_release_outputs})
