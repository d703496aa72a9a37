# One helper registers every native GoogleTest program with CTest.
if(TOLVEX_TARGET STREQUAL "linux")
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# tolvex_add_gtest(NAME source... LIBS lib... [PREFIX prefix])
# PREFIX goes before every test's name, for a second build of the same tests.
function(tolvex_add_gtest name)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main tolvex_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 TEST_PREFIX "${ARG_PREFIX}")
endfunction()

# Each Windows build has a Wine prefix of its own, so that the two builds' tests can run side by side.
set(TOLVEX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# The tests of this folder start Windows programs under Wine (each hands its programs to the Wine
# runner): they share the Wine session of their build's prefix (scripts/wine-session.sh, started
# before the first of them and stopped after the last), one at a time: they would share its
# display too. They end with 77 where this machine cannot start a program (scripts/wine-loader.sh: a 32-bit
# program, with neither 32-bit support nor the i386 emulator); CTest then reports them as
# skipped, with the reason in their output, instead of failed.
function(tolvex_wine_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(NOT WIN32 OR NOT tests)
    return()
  endif()
  set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77
    FIXTURES_REQUIRED wine_session RESOURCE_LOCK wine_session)
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT TOLVEX_WINEPREFIX=${TOLVEX_WINEPREFIX})
    # A program hung under Wine fails its test within minutes instead of holding up the run.
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endfunction()

# The Wine session itself, as the fixture of those tests.
function(tolvex_add_wine_session)
  set(session ${PROJECT_SOURCE_DIR}/scripts/wine-session.sh)
  add_test(NAME wine.session.start COMMAND ${session} start)
  add_test(NAME wine.session.stop COMMAND ${session} stop)
  set_tests_properties(wine.session.start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 400)
  set_tests_properties(wine.session.stop PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 60)
  set_tests_properties(wine.session.start wine.session.stop PROPERTIES
    RESOURCE_LOCK wine_session ENVIRONMENT TOLVEX_WINEPREFIX=${TOLVEX_WINEPREFIX})
endfunction()
