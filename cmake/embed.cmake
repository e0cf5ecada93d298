# zalveth_embed(OUTPUT NAMESPACE FILE...) compiles files into the program as std::string_view
# constants named after the file (icon.png -> ICON_PNG), so nothing is read at run time.
function(zalveth_embed output namespace)
  get_filename_component(dir ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${output}
    COMMAND zalveth-embed ${output} ${namespace} ${ARGN}
    DEPENDS zalveth-embed ${ARGN}
    COMMENT "Embedding ${namespace}"
    VERBATIM)
endfunction()
