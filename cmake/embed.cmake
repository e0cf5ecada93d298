# zalveth_embed(OUTPUT NAMESPACE FILE...) compiles files into the program as std::string_view
# constants named after the file (icon.png -> ICON_PNG), so nothing is read at run time.
#
# The tool rewrites OUTPUT only when its text changes, so OUTPUT can stay older than a touched
# input; the stamp file records that the step ran, or it would run again on every later build.
function(zalveth_embed output namespace)
  get_filename_component(dir ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${output}.stamp
    BYPRODUCTS ${output}
    COMMAND zalveth-embed ${output} ${namespace} ${ARGN}
    COMMAND ${CMAKE_COMMAND} -E touch ${output}.stamp
    DEPENDS zalveth-embed ${ARGN}
    COMMENT "Embedding ${namespace}"
    VERBATIM)
  # Compiling the source waits for the step, which the stamp stands for.
  set_source_files_properties(${output} PROPERTIES OBJECT_DEPENDS ${output}.stamp)
endfunction()
