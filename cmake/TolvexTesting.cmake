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

# The tests of this folder that start Windows programs under Wine end with 77 where this machine
# cannot start them (scripts/wine-loader.sh: a 32-bit program without 32-bit support); CTest then
# reports them as skipped, with the reason in their output, instead of failed.
function(tolvex_skip_when_wine_cannot_run)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(WIN32 AND tests)
    set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
