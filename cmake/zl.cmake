# Shared build settings and the one way a component is declared.

add_compile_options(-Wall -Wextra -Wpedantic -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 gives false positives here under -O2/-O3 with std::string, std::vector and std::variant
  # (inlined copies it believes run out of bounds); the sanitizer builds check these for real.
  add_compile_options(-Wno-maybe-uninitialized -Wno-restrict -Wno-dangling-reference
                      -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

if(ZL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# The sanitizer build's Debug information is line tables only (the -g1 after CMake's -g wins): a
# report's frames keep their file and line, and the types and variables of the full -g, a fifth of
# a test batch's compile time cold, are left to a build a person debugs in
# (ZL_SANITIZE_LINES_ONLY=OFF). Only flags clang knows too: the path-text check parses these
# sources with clang over this build's compile commands.
option(ZL_SANITIZE_LINES_ONLY "Line tables only for the sanitizer build's Debug information" ON)
if(ZL_SANITIZE AND ZL_SANITIZE_LINES_ONLY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<CONFIG:Debug>:-g1>)
endif()
if(ZL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# lld links the test binaries in less than half the CPU time of the default linker (ASan build, all
# 24 programs: 53 s against 123 s; gold 105 s) with the same output for the sanitizers. For Windows
# the gap is wider: GNU ld spent about two minutes of CPU on each of the program and its biggest
# test binaries (-O0 objects full of COMDAT sections), lld under a second. The mingw-w64 compiler
# runs the GNU linker it was built with whatever -fuse-ld says, so a driver file it reads names
# lld there (cmake/mingw-lld-linker.gcc).
option(ZL_LLD "Link with lld when the compiler can" ON)
if(ZL_LLD)
  include(CheckLinkerFlag)
  set(zl_lld_flags -fuse-ld=lld)
  if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(zl_lld_flags -specs=${CMAKE_CURRENT_LIST_DIR}/mingw-lld-linker.gcc)
  endif()
  if(MINGW)
    # With GNU ld's stack reserve (lld's is 1 MiB), which every thread of the program takes.
    list(APPEND zl_lld_flags -Wl,--stack,2097152)
  endif()
  check_linker_flag(CXX "${zl_lld_flags}" ZL_HAVE_LLD)
  if(ZL_HAVE_LLD)
    add_link_options(${zl_lld_flags})
  endif()
endif()

# Third-party libraries, under one name each on both systems: zl::sdl2 (with SDL2_image),
# zl::imgui, zl::freetype, zl::gl, zl::zip, CURL::libcurl, ICU::uc; the header-only ones by their
# own names. Linux takes Debian's packages; Windows the static builds of scripts/win64-deps.
find_package(Threads REQUIRED)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/zl_win64.cmake)
else()
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(tl-expected REQUIRED)
  find_package(fmt REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(CURL REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  pkg_check_modules(ZL_IMGUI REQUIRED IMPORTED_TARGET imgui)
  pkg_check_modules(ZL_SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_image)
  pkg_check_modules(ZL_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  pkg_check_modules(ZL_GL REQUIRED IMPORTED_TARGET gl)
  pkg_check_modules(ZL_LIBZIP REQUIRED IMPORTED_TARGET libzip)
  foreach(pair "sdl2|ZL_SDL2" "imgui|ZL_IMGUI" "freetype|ZL_FREETYPE" "gl|ZL_GL" "zip|ZL_LIBZIP")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 module)
    add_library(zl::${name} ALIAS PkgConfig::${module})
  endforeach()
endif()

# A platform service is x.cpp (shared logic) with x_posix.cpp and x_win32.cpp (the system calls);
# the build takes the pair member of the system it builds for.
if(WIN32)
  set(ZL_OTHER_SYSTEM_SUFFIX "_posix.cpp")
else()
  set(ZL_OTHER_SYSTEM_SUFFIX "_win32.cpp")
endif()
function(zl_drop_other_system out)
  set(kept)
  foreach(f ${ARGN})
    if(NOT f MATCHES "${ZL_OTHER_SYSTEM_SUFFIX}$")
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/zl_path_definitions.cmake)

# zl_test_pch(TARGET)
# A precompiled header of the test framework and the standard and third-party headers nearly every
# test source includes, for a test binary where it pays, the header's own build (~15 s) included:
# cold, tovik_update's tests took 17 % less CPU time with it under ThreadSanitizer, the native
# library's and the interface's 14-15 % less under ASan. The smaller binaries (core, window
# framework, widget kit, program) came out even or slower, so they go without.
# Only headers that do not change with the tree go in, so the header is rebuilt (and a compiler
# cache's entries change) only when the system's packages do. ccache caches its users only with
# sloppiness "pch_defines,time_macros"; -fpch-preprocess lets it hash them in preprocessor mode.
option(ZL_PCH "A precompiled header for the test binaries that ask for one" ON)
function(zl_test_pch target)
  if(NOT ZL_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <filesystem> <functional> <map> <memory> <optional> <string>
    <thread> <variant> <vector>
    <nlohmann/json.hpp> <fmt/format.h> <tl/expected.hpp>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# zl_unity(TARGET)
# With ZL_UNITY, a target's C++ sources are compiled in batches of ZL_UNITY_BATCH, each batch one
# generated source that includes them: the headers, templates and inline functions they share are
# read and compiled once a batch. Cold, a batch of eight interface tests took a third of the CPU
# time of its eight sources apart. The batches include their sources by paths relative to
# themselves, so a clone in another folder writes the same batches and a compiler cache that the
# developer's builds filled serves it (CMake's own unity build names them by absolute path).
# Batches follow the sources' order, so a batch holds neighbours in one folder. A source marked
# ZL_ALONE (a source file property) is compiled on its own, and so is every Windows member in the
# Windows build: <windows.h> defines macros (ERROR, DELETE, min, ...) that would rename the names of
# the sources after it. File-local names must differ within a target (two file-local functions of
# one name would overload each other in a batch).
option(ZL_UNITY "Compile each component's sources in batches" OFF)
set(ZL_UNITY_BATCH 8 CACHE STRING "Sources in one batch of a unity build")
function(zl_unity target)
  if(NOT ZL_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/zl_unity/${target})
  set(kept)
  set(batch)
  set(count 0)
  set(index 0)
  foreach(source ${sources} "")
    if(source)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      get_source_file_property(alone ${path} ZL_ALONE)
      # Generated sources stay apart too: zl_paths.cpp holds this build's own paths, which would
      # keep a whole batch from a compiler cache another clone filled.
      file(RELATIVE_PATH in_build ${PROJECT_BINARY_DIR} ${path})
      if(NOT path MATCHES "\\.cpp$" OR alone OR (WIN32 AND path MATCHES "_win32\\.cpp$")
         OR NOT in_build MATCHES "^\\.\\./")
        list(APPEND kept ${source})
        continue()
      endif()
      file(RELATIVE_PATH relative ${dir} ${path})
      string(APPEND batch "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER_EQUAL ZL_UNITY_BATCH OR (NOT source AND count GREATER 0))
      set(unity ${dir}/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${unity} CONTENT "${batch}" @ONLY)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # g++ warns of a class with a base in an anonymous namespace (a test fixture) only when
        # the class is in an included file, for a header's sake; a member is included only here.
        set_source_files_properties(${unity} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
      endif()
      list(APPEND kept ${unity})
      math(EXPR index "${index} + 1")
      set(batch)
      set(count 0)
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# zl_component(NAME DEPS <libs...> [EXCLUDE <files under src/...>] [TEST_EXCLUDE <files under tests/...>]
#              [WIN64_TESTS <files under tests/...>] [TEST_PCH])
# Sources: src/**/*.cpp (subsystems in subfolders) less EXCLUDE, which a second library or the
# program of the component builds; public headers: include/; tests: tests/**/*.cpp in the same
# shape as src/, less TEST_EXCLUDE (test binaries of their own), one GoogleTest binary (TEST_PCH:
# over `zl_test_pch`). The Windows build's test binary holds the Windows members' tests
# (tests/**/*_win32.cpp) and WIN64_TESTS, the shared tests that exercise Windows members: the
# other shared tests test the same code on Linux.
function(zl_component name)
  cmake_parse_arguments(ARG "TEST_PCH" "" "DEPS;TEST_DEPS;EXCLUDE;TEST_EXCLUDE;WIN64_TESTS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(f ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/src/${f})
  endforeach()
  zl_drop_other_system(srcs ${srcs})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(WIN32)
    zl_win64_use_pch(${name})
  endif()
  zl_unity(${name})
  if(ZL_TESTS)
    if(WIN32)
      file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_win32.cpp)
      foreach(f ${ARG_WIN64_TESTS})
        file(GLOB listed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${f})
        if(NOT listed)
          message(FATAL_ERROR "${name}: WIN64_TESTS names no file: ${f}")
        endif()
        list(APPEND tests ${listed})
      endforeach()
    else()
      file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    endif()
    foreach(f ${ARG_TEST_EXCLUDE})
      list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/${f})
    endforeach()
    zl_drop_other_system(tests ${tests})
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest_main GTest::gmock)
      if(WIN32)
        zl_win64_use_pch(${name}_tests)
      elseif(ARG_TEST_PCH)
        zl_test_pch(${name}_tests)
      endif()
      zl_unity(${name}_tests)
      zl_path_definitions(${name}_tests
        ZL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZL_BINARY_DIR="${PROJECT_BINARY_DIR}")
      if(WIN32)
        # scripts/test-win64-whole runs the suites on Wine, each binary whole or in parts.
        add_test(NAME ${name}_tests COMMAND ${name}_tests --gtest_brief=1)
      else()
        gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                             PROPERTIES ENVIRONMENT "ZL_BINARY_DIR=${PROJECT_BINARY_DIR}")
      endif()
    endif()
  endif()
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(zl_add_subfolders)
  file(GLOB dirs CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
