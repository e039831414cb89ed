include(${CMAKE_CURRENT_LIST_DIR}/Subdirs.cmake)

# velkin_embed_text(<target> <symbol> <file>)
# Compiles <file> into <target> as `extern const std::string_view velkin::embedded::<symbol>`.
# The file is first passed through configure_file(@ONLY), so @VELKIN_...@ placeholders take
# the build-time constants.
function(velkin_embed_text target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.txt)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  configure_file(${abs} ${configured} @ONLY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND velkin_embed_text ${symbol} ${configured} ${out}
    DEPENDS velkin_embed_text ${configured}
    COMMENT "Embedding ${file} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
