# The interface's embedded pictures and fonts: built from the pinned npm tarballs in the asset
# cache (scripts/setup fills it) and our own SVG sources, then compiled in.
set(ZL_ASSET_CACHE_DEFAULT "$ENV{ZL_ASSET_CACHE}")
if(NOT ZL_ASSET_CACHE_DEFAULT)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(ZL_ASSET_CACHE_DEFAULT "$ENV{XDG_CACHE_HOME}/zelvanor-launcher/npm")
  else()
    set(ZL_ASSET_CACHE_DEFAULT "$ENV{HOME}/.cache/zelvanor-launcher/npm")
  endif()
endif()
set(ZL_ASSET_CACHE "${ZL_ASSET_CACHE_DEFAULT}" CACHE PATH "Folder of the pinned npm tarballs (filled by scripts/setup)")
# fontTools comes from Debian's python3-fonttools, so the system interpreter runs the build.
find_program(ZL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZL_SYSTEM_PYTHON)
  find_program(ZL_SYSTEM_PYTHON python3 REQUIRED)
endif()

set(ZL_ASSET_DIR ${CMAKE_CURRENT_BINARY_DIR}/assets)
set(ZL_ASSET_SRC ${CMAKE_CURRENT_SOURCE_DIR}/assets)
set(ZL_ASSET_FILES
  fonts/Inter.ttf fonts/Inter-Medium.ttf fonts/Inter-SemiBold.ttf fonts/Archivo-Display.ttf
  fonts/GeistMono.ttf fonts/GeistMono-Medium.ttf fonts/GeistMono-Bold.ttf
  social/x.svg social/youtube.svg social/discord.svg social/globe.svg social/tiktok.svg
  social/github.svg social/linkedin.svg social/instagram.svg
  app-icons/orvo.png app-icons/benlo.png app-icons/castren.png app-icons/wefta.png
  brand/mark.png brand/wordmark-dark.png brand/wordmark-white.png)
set(ZL_ASSET_OUTPUTS ${ZL_ASSET_FILES})
list(TRANSFORM ZL_ASSET_OUTPUTS PREPEND ${ZL_ASSET_DIR}/)
file(GLOB ZL_APP_PICTURE_SOURCES CONFIGURE_DEPENDS ${ZL_ASSET_SRC}/app-icons/*.svg ${ZL_ASSET_SRC}/brand/*.svg)
file(STRINGS ${ZL_ASSET_SRC}/npm-packages.txt ZL_ASSET_PINS REGEX "^[^#]")
set(ZL_ASSET_TARBALLS)
foreach(pin ${ZL_ASSET_PINS})
  string(REGEX MATCH "^([^ ]+) ([^ ]+)" _ "${pin}")
  set(package "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^@" "" tarball "${package}")
  string(REPLACE "/" "-" tarball "${tarball}")
  list(APPEND ZL_ASSET_TARBALLS ${ZL_ASSET_CACHE}/${tarball}-${version}.tgz)
endforeach()
add_custom_command(OUTPUT ${ZL_ASSET_OUTPUTS}
  COMMAND ${ZL_SYSTEM_PYTHON} ${ZL_ASSET_SRC}/build_assets.py --pins ${ZL_ASSET_SRC}/npm-packages.txt
          --cache ${ZL_ASSET_CACHE} --sources ${ZL_ASSET_SRC}/app-icons
          --brand ${ZL_ASSET_SRC}/brand --out ${ZL_ASSET_DIR}
  DEPENDS ${ZL_ASSET_SRC}/build_assets.py ${ZL_ASSET_SRC}/npm-packages.txt ${ZL_APP_PICTURE_SOURCES} ${ZL_ASSET_TARBALLS}
  COMMENT "Building the embedded fonts and pictures"
  VERBATIM)

# Compiled in byte for byte; `assets::find` looks them up by their path under the asset folder.
zl_embed(TARGET zelvanor_launcher_ui HEADER embedded_assets.hpp
         NAMESPACE zelvanor_launcher_ui::assets::embedded FILES ${ZL_ASSET_OUTPUTS})
