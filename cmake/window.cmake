# The window: SDL2, OpenGL 3, Dear ImGui, GTK 3 and fontconfig. Linking those pulls about a hundred
# shared libraries, which the command line must not pay for at start-up, so the window's code builds
# into a module that the executable opens with dlopen only on the window road (src/ui/gui/gui.cc).
#
# zalveth_window          the window's code, a static library of position-independent code
# zalveth_window_module   build/zalveth-window.so: the entry point plus zalveth_window whole; its core
#                         symbols resolve against the running executable (ENABLE_EXPORTS there)
# zalveth_window_tests    frame tests and the platform layer's tests, without a display
#                         (with ZALVETH_BUILD_TESTS)
# The source lists are in cmake/sources.cmake.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)

add_library(zalveth_window STATIC ${ZALVETH_WINDOW_SOURCES})
set_target_properties(zalveth_window PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(zalveth_window PRIVATE ${ZALVETH_WARNINGS})
# The SDL and OpenGL 3 backends are inside libimgui.a; their headers sit apart.
target_include_directories(zalveth_window PUBLIC ${IMGUI_INCLUDEDIR}/backends)
target_link_libraries(zalveth_window PUBLIC zalveth_core_usage PkgConfig::IMGUI PkgConfig::SDL2
  PkgConfig::GTK3 PkgConfig::FONTCONFIG PkgConfig::X11 OpenGL::GL)

add_library(zalveth_window_module MODULE ${ZALVETH_WINDOW_ENTRY})
set_target_properties(zalveth_window_module PROPERTIES
  OUTPUT_NAME zalveth-window PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_compile_options(zalveth_window_module PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth_window_module PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zalveth_window>"
  zalveth-installer)

if(ZALVETH_BUILD_TESTS)
  # The window's test support needs ImGui, so it builds apart from zalveth_testing.
  add_library(zalveth_window_testing STATIC ${ZALVETH_WINDOW_TESTING_SOURCES})
  target_compile_options(zalveth_window_testing PRIVATE ${ZALVETH_WARNINGS})
  target_link_libraries(zalveth_window_testing PUBLIC zalveth_window zalveth_testing GTest::gmock)

  add_executable(zalveth_window_tests ${ZALVETH_WINDOW_TESTS})
  target_compile_options(zalveth_window_tests PRIVATE ${ZALVETH_WARNINGS})
  target_link_libraries(zalveth_window_tests PRIVATE zalveth_window_testing zalveth_core GTest::gtest_main)
  add_dependencies(zalveth_window_tests zalveth-mirror)
  gtest_discover_tests(zalveth_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
