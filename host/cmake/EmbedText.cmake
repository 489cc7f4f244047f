# orvane_embed_texts(TARGET HEADER NAMESPACE FILE...)
# Makes the static library TARGET that holds each FILE's bytes as a constant
# std::string_view named after the file ("bridge.js" -> bridge_js) in
# NAMESPACE, declared in HEADER ("scripts/page_scripts.h", included by that
# name). A change of any file regenerates it.
function(orvane_embed_texts target header_path namespace)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/include/${header_path})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DHEADER_PATH=${header_path} -DSOURCE=${source} -DNAMESPACE=${namespace}
            "-DFILES=${ARGN}" -P ${ORVANE_CMAKE_DIR}/embed_text_gen.cmake
    DEPENDS ${ARGN} ${ORVANE_CMAKE_DIR}/embed_text_gen.cmake
    COMMENT "Embedding ${target}"
    VERBATIM)
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/include)
endfunction()
