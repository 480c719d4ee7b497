# The Windows build's settings and third-party libraries: the static, Release builds of
# scripts/win64-deps (ZL_WIN64_DEPS, the folder it prints last), zlib from Debian's mingw package,
# and the header-only libraries staged in a folder of their own (the build machine's /usr/include
# would pull in Linux headers).
set(ZL_WIN64_DEPS "" CACHE PATH "The Windows libraries' folder scripts/win64-deps prints")
if(NOT ZL_WIN64_DEPS OR NOT EXISTS ${ZL_WIN64_DEPS}/.done)
  message(FATAL_ERROR "set ZL_WIN64_DEPS to the folder scripts/win64-deps prints")
endif()

# Reached through a link in the build folder: no compile command names the cache folder, so the
# compiler cache serves a clone elsewhere or another set of the same libraries alike.
file(CREATE_LINK ${ZL_WIN64_DEPS} ${PROJECT_BINARY_DIR}/win64-deps SYMBOLIC)
set(ZL_WIN64_LIBS ${PROJECT_BINARY_DIR}/win64-deps)

add_compile_definitions(_WIN32_WINNT=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# Every program in one folder: the suites start their helper programs from beside themselves, and
# the program's folder is what a person copies.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

set(ZL_WIN64_STAGE ${PROJECT_BINARY_DIR}/stage/include)
foreach(dep nlohmann tl fmt)
  if(NOT EXISTS /usr/include/${dep})
    message(FATAL_ERROR "/usr/include/${dep} is missing (run scripts/setup)")
  endif()
  # file(COPY) keeps the files' times, so that nothing rebuilds and a compiler cache's direct mode holds.
  file(COPY /usr/include/${dep} DESTINATION ${ZL_WIN64_STAGE})
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZL_WIN64_STAGE})
add_library(tl::expected INTERFACE IMPORTED)
set_target_properties(tl::expected PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZL_WIN64_STAGE})
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZL_WIN64_STAGE}
                      INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
# Every source sees the same definitions and headers, so that a header-only library is built one
# way and the one precompiled header (below) serves every target.
add_compile_definitions(FMT_HEADER_ONLY)
include_directories(SYSTEM ${ZL_WIN64_STAGE})

# zl_win64_library(NAME FILE [INCLUDE dirs] [DEFINES defs] [LINK libs])
function(zl_win64_library name file)
  cmake_parse_arguments(ARG "" "" "INCLUDE;DEFINES;LINK" ${ARGN})
  if(NOT EXISTS ${ZL_WIN64_LIBS}/lib/${file})
    message(FATAL_ERROR "${ZL_WIN64_LIBS}/lib/${file} is missing (rerun scripts/win64-deps)")
  endif()
  set(includes ${ZL_WIN64_LIBS}/include)
  foreach(dir ${ARG_INCLUDE})
    list(APPEND includes ${ZL_WIN64_LIBS}/include/${dir})
  endforeach()
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${ZL_WIN64_LIBS}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${ARG_LINK}")
endfunction()

# zlib: Debian's mingw build, static.
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION /usr/x86_64-w64-mingw32/lib/libz.a)
zl_win64_library(GTest::gtest libgtest.a)
zl_win64_library(GTest::gmock libgmock.a LINK GTest::gtest)
zl_win64_library(GTest::gtest_main libgtest_main.a LINK GTest::gtest)
zl_win64_library(zl::zip libzip.a DEFINES ZIP_STATIC LINK "ZLIB::ZLIB;advapi32;bcrypt")
# HTTP and HTTPS over Schannel, which checks certificates against the Windows store.
zl_win64_library(CURL::libcurl libcurl.a DEFINES CURL_STATICLIB
  LINK "ZLIB::ZLIB;ws2_32;crypt32;bcrypt;secur32;advapi32;normaliz;wldap32")
# ICU's common library (case mapping, character properties) with no data files.
zl_win64_library(ICU::icudata libicudata.a)
zl_win64_library(ICU::uc libicuuc.a DEFINES U_STATIC_IMPLEMENTATION LINK ICU::icudata)
zl_win64_library(zl::freetype libfreetype.a INCLUDE freetype2 LINK ZLIB::ZLIB)
# SDL2 with video, events and OpenGL; the program has its own entry point (SDL_MAIN_HANDLED).
zl_win64_library(zl::sdl2_core libSDL2.a INCLUDE SDL2 DEFINES SDL_MAIN_HANDLED
  LINK "user32;gdi32;winmm;imm32;ole32;oleaut32;version;uuid;advapi32;setupapi;shell32")
zl_win64_library(zl::sdl2 libSDL2_image.a INCLUDE SDL2 LINK zl::sdl2_core)
add_library(zl::gl INTERFACE IMPORTED)
set_target_properties(zl::gl PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)
zl_win64_library(zl::imgui libimgui.a INCLUDE imgui LINK "zl::sdl2_core;zl::freetype;zl::gl")

# zl_win64_fixtures(TARGET): the Windows suites' fixtures folder (libs/tovik_update/tests/
# fixtures_win64.cmake builds it) as WIN64_FIXTURES, a Wine path: Wine sees the build machine's
# root folder as drive Z:.
function(zl_win64_fixtures target)
  string(REPLACE "/" "\\\\" path "Z:${PROJECT_BINARY_DIR}/fixtures")
  zl_path_definitions(${target} WIN64_FIXTURES="${path}")
  add_dependencies(${target} tovik_update_win64_fixtures)
endfunction()

# One precompiled header for every library and suite of the Windows build, built once (with the
# first target that asks): most of a source's compile time here is the standard headers and
# {fmt}, which this build compiles header-only.
function(zl_win64_use_pch target)
  if(NOT ZL_PCH)
    return()
  endif()
  if(NOT TARGET zl_win64_pch)
    file(WRITE ${PROJECT_BINARY_DIR}/win64_pch.cpp "")
    add_library(zl_win64_pch OBJECT ${PROJECT_BINARY_DIR}/win64_pch.cpp)
    target_link_libraries(zl_win64_pch PRIVATE fmt::fmt nlohmann_json::nlohmann_json tl::expected)
    target_precompile_headers(zl_win64_pch PRIVATE
      <algorithm> <atomic> <chrono> <filesystem> <functional> <map> <memory> <optional> <string>
      <thread> <variant> <vector>
      <nlohmann/json.hpp> <fmt/format.h> <tl/expected.hpp>)
    target_compile_options(zl_win64_pch PRIVATE -fpch-preprocess)  # so that ccache can hash it
  endif()
  target_precompile_headers(${target} REUSE_FROM zl_win64_pch)
  target_compile_options(${target} PRIVATE -fpch-preprocess)
endfunction()
