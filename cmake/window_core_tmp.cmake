# Temporary build of the window's logic and its frame tests, until the window module's own build
# lands: the window library (without the shell and the module entry) and the window test binary.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)

file(GLOB ZALVETH_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/gui/*.cc)
list(FILTER ZALVETH_WINDOW_SOURCES EXCLUDE REGEX "(_test|/gui|/window_entry|/shell)\\.cc$")
add_library(zalveth_window STATIC ${ZALVETH_WINDOW_SOURCES})
target_compile_options(zalveth_window PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth_window PUBLIC zalveth_core PkgConfig::IMGUI)

add_library(zalveth_window_testing STATIC
  ${CMAKE_SOURCE_DIR}/tests/support/fake_desktop.cc ${CMAKE_SOURCE_DIR}/tests/support/frame_harness.cc)
target_compile_options(zalveth_window_testing PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth_window_testing PUBLIC zalveth_window zalveth_testing GTest::gmock)

file(GLOB ZALVETH_WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/gui/*_test.cc)
add_executable(zalveth_window_tests ${ZALVETH_WINDOW_TESTS})
target_compile_options(zalveth_window_tests PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth_window_tests PRIVATE zalveth_window_testing GTest::gtest_main)
add_dependencies(zalveth_window_tests zalveth-mirror)
gtest_discover_tests(zalveth_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
