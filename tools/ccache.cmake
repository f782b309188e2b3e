# Compiles through ccache when it is installed, so a build reuses the objects
# of earlier builds on the same machine: the Release and the sanitizer build
# of scripts/test, `make build`, and a fresh clone in another folder (CI).
#
# ccache is told the checkout's root as its base folder (paths below it are
# hashed relative to the build folder) and not to hash the build folder
# itself; so two clones in different folders share their cache entries. The
# price is that debug information of an object taken from the cache names the
# build folder of the build that first compiled it.
#
# Off with -DVEXLOR_CCACHE=OFF; an explicit CMAKE_<LANG>_COMPILER_LAUNCHER wins.
include_guard(GLOBAL)

option(VEXLOR_CCACHE "Compile through ccache when it is installed" ON)

# vexlor_use_ccache(<checkout root>): sets the compiler launchers of the
# calling folder (call it before the first target).
function(vexlor_use_ccache root)
  if(NOT VEXLOR_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER OR CMAKE_C_COMPILER_LAUNCHER)
    return()
  endif()
  find_program(VEXLOR_CCACHE_PROGRAM ccache)
  if(NOT VEXLOR_CCACHE_PROGRAM)
    return()
  endif()
  cmake_path(ABSOLUTE_PATH root NORMALIZE OUTPUT_VARIABLE base_dir)
  string(REGEX REPLACE "(.)/$" "\\1" base_dir "${base_dir}")  # "a/b/.." normalizes to "a/"
  set(launcher env CCACHE_BASEDIR=${base_dir} CCACHE_NOHASHDIR=1 ${VEXLOR_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  message(STATUS "Compiling through ${VEXLOR_CCACHE_PROGRAM} (base folder ${base_dir})")
endfunction()
