# orvane_embed_page(TARGET PAGE_DIR FUNCTION)
# Makes the static library TARGET whose one function FUNCTION (qualified name)
# returns the EmbeddedAssetSet of every file under PAGE_DIR. A change, an
# addition or a removal of any file there regenerates it.
function(orvane_embed_page target page_dir function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${page_dir}/*")
  list(SORT files)
  # The listing is rewritten only when it changes; depending on it makes a
  # removed file regenerate the set, which its timestamps alone would not.
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}.files)
  list(JOIN files "\n" content)
  set(old "")
  if(EXISTS ${listing})
    file(READ ${listing} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${listing} "${content}")
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND orvane_asset_gen ${page_dir} ${out} ${function}
    DEPENDS orvane_asset_gen ${listing} ${files}
    COMMENT "Embedding ${page_dir}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC orvane_assets)
endfunction()
