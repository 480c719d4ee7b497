# zl_path_definitions(TARGET NAME="value"...)
# Paths of this checkout or build for a test target. Its sources include "zl_paths.hpp", which the
# build writes with only the names (NAME stands for the constant zl_path_NAME), and the values go
# into one small source the build writes beside it. With the compiler cache's base folder set to
# the checkout (scripts/test sets it), the flags and every header of the target are then the same
# in every clone, so the cache serves all of its sources but that one from a clone in another
# folder. A name used by a source of a target that was not given it does not
# compile. May be called more than once for a target.
# Used by both systems' builds (cmake/zl.cmake).
function(zl_path_definitions target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/zl_paths/${target})
  get_target_property(ready ${target} ZL_PATHS_WRITTEN)
  if(NOT ready)
    # Written at generation time, when every call has added its names; rewritten only on a change.
    set(names "$<TARGET_PROPERTY:${target},ZL_PATH_NAMES>")
    set(values "$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},ZL_PATH_VALUES>>")
    file(GENERATE OUTPUT ${dir}/zl_paths.hpp CONTENT
"// Written by the build: paths of this checkout and build, defined in zl_paths.cpp beside this.
#pragma once
#define ZL_PATH_DECLARE(name) extern const char zl_path_##name[];
$<JOIN:${names},
>
")
    file(GENERATE OUTPUT ${dir}/zl_paths.cpp CONTENT
"// Written by the build: the paths zl_paths.hpp names.
#include \"zl_paths.hpp\"
#define ZL_PATH_DEFINE(name, value) const char zl_path_##name[] = value;
$<JOIN:${values},
>
")
    target_sources(${target} PRIVATE ${dir}/zl_paths.cpp)
    set_source_files_properties(${dir}/zl_paths.cpp TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_include_directories(${target} PRIVATE ${dir})
    set_target_properties(${target} PROPERTIES ZL_PATHS_WRITTEN ON)
  endif()
  foreach(def ${ARGN})
    if(NOT def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(\".*\")$")
      message(FATAL_ERROR "zl_path_definitions: ${def} is not NAME=\"value\"")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
    # No semicolon may stand in a list's item: the macros above supply them.
    set_property(TARGET ${target} APPEND PROPERTY ZL_PATH_NAMES
                 "ZL_PATH_DECLARE(${name})" "#define ${name} zl_path_${name}")
    set_property(TARGET ${target} APPEND PROPERTY ZL_PATH_VALUES "ZL_PATH_DEFINE(${name}, ${value})")
  endforeach()
endfunction()
