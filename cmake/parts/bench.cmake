# Programs that the scripts under bench/ run and measure (never run by the tests).
add_executable(zalveth-bench-server-install ${CMAKE_SOURCE_DIR}/bench/server_install_driver.cc)
set_target_properties(zalveth-bench-server-install PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_options(zalveth-bench-server-install PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth-bench-server-install PRIVATE zalveth_core)

# The installer linked as it was before the window module: the core not whole and no symbols
# exported. bench/startup measures its start-up beside the real one.
add_executable(zalveth-bench-plain-installer ${CMAKE_SOURCE_DIR}/src/main.cpp)
set_target_properties(zalveth-bench-plain-installer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_options(zalveth-bench-plain-installer PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth-bench-plain-installer PRIVATE zalveth_core)
