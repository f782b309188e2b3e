# Included by the targets that embed a front-end folder; the packer itself
# is built from tools/CMakeLists.txt.
include_guard(GLOBAL)

# vexlor_embed_assets(<target> <folder>): packs every file below <folder> and
# links the table into <target> as `vexlor::config::embedded_assets()`. The
# folder is globbed again at every build, so any set of files is taken.
function(vexlor_embed_assets target folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets)
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(
    OUTPUT ${out_dir}/assets.cpp ${out_dir}/assets.bin
    COMMAND vexlor-asset-pack assets ${folder} ${out_dir}/assets.cpp ${out_dir}/assets.bin
    DEPENDS vexlor-asset-pack ${files}
    COMMENT "Packing ${folder} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_dir}/assets.cpp)
  set_source_files_properties(${out_dir}/assets.cpp PROPERTIES OBJECT_DEPENDS ${out_dir}/assets.bin)
endfunction()
