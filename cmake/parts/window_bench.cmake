# The window's benchmark programs; they link the window's test support (cmake/window.cmake).
add_executable(zalveth-bench-window-frame ${CMAKE_SOURCE_DIR}/bench/window_frame_driver.cc)
set_target_properties(zalveth-bench-window-frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_options(zalveth-bench-window-frame PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth-bench-window-frame PRIVATE zalveth_window_testing zalveth_core)
