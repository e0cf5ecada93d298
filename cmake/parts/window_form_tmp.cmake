# Until the window module's own build lands, the form's files compile into a library of their
# own so that the core does not need ImGui.
cmake_language(DEFER CALL zalveth_window_form_tmp)
function(zalveth_window_form_tmp)
  file(GLOB form_sources ${CMAKE_SOURCE_DIR}/src/ui/gui/*.cc)
  list(REMOVE_ITEM form_sources ${CMAKE_SOURCE_DIR}/src/ui/gui/gui.cc)
  set_source_files_properties(${form_sources} TARGET_DIRECTORY zalveth_core PROPERTIES HEADER_FILE_ONLY ON)
  pkg_check_modules(FORM_IMGUI REQUIRED IMPORTED_TARGET imgui)
  add_library(zalveth_window_form_tmp STATIC ${form_sources})
  target_compile_options(zalveth_window_form_tmp PRIVATE ${ZALVETH_WARNINGS})
  target_link_libraries(zalveth_window_form_tmp PUBLIC zalveth_core PkgConfig::FORM_IMGUI)
endfunction()
