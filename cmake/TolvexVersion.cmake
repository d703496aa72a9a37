# The one source of every version the build writes: the project's version (major.minor.patch) and
# a build number of each Windows deliverable's own, which its version block adds as a fourth part.
set(TOLVEX_DEMO_BUILD 1)
set(TOLVEX_BRIDGE_BUILD 2)
set(TOLVEX_RECORD_PROXY_BUILD 1)
set(TOLVEX_DEMO_VERSION ${PROJECT_VERSION}.${TOLVEX_DEMO_BUILD})
set(TOLVEX_BRIDGE_VERSION ${PROJECT_VERSION}.${TOLVEX_BRIDGE_BUILD})

configure_file(${CMAKE_CURRENT_LIST_DIR}/TolvexVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/TolvexVersion.h @ONLY)
add_library(tolvex_version INTERFACE)
target_include_directories(tolvex_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
