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
