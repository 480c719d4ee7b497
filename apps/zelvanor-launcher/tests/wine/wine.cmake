# The Windows program's checks (scripts/test-win64-whole runs them with `ctest -L win64-program`):
# its imports, its start under Wine on Xvfb, and its release files.
find_program(ZL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
set(wine_checks ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine)
add_test(NAME zelvanor-launcher.imports
         COMMAND ${wine_checks}/imports.sh ${ZL_MINGW_OBJDUMP} $<TARGET_FILE:zelvanor-launcher>)
# The check itself fails on a program that imports a DLL nobody provides: zlib's, linked dynamically.
add_executable(imports_probe tests/wine/imports_probe.cpp)
set_target_properties(imports_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/imports_probe)
target_link_libraries(imports_probe PRIVATE /usr/x86_64-w64-mingw32/lib/libz.dll.a)
# It must refuse for that DLL by name, the probe's Windows DLLs passing.
add_test(NAME zelvanor-launcher.imports-refuses
         COMMAND bash -c [=[out=$("$@" 2>&1); rc=$?; echo "$out"; [ "$rc" = 1 ] &&
                  grep -q "^imports: zlib1.dll: neither Windows nor .* provides it$" <<<"$out" &&
                  ! grep -v -e "(Windows)$" -e "^imports: zlib1.dll:" <<<"$out"]=]
                 imports-refuses ${wine_checks}/imports.sh ${ZL_MINGW_OBJDUMP} $<TARGET_FILE:imports_probe>)
# Opens the tray icon's menu as the notification area does on a right click (startup.sh).
add_executable(tray_menu tests/wine/tray_menu.cpp)
# Prints the window's client area and whether Windows has it maximized (startup.sh).
add_executable(window_rect tests/wine/window_rect.cpp)
# On the default renderer (Direct3D 11) and on OpenGL.
set(zl_startup ${wine_checks}/startup.sh $<TARGET_FILE:zelvanor-launcher> ${PROJECT_VERSION} $<TARGET_FILE:tray_menu>
    $<TARGET_FILE:window_rect>)
add_test(NAME zelvanor-launcher.wine-startup COMMAND ${zl_startup})
add_test(NAME zelvanor-launcher.wine-startup-opengl COMMAND ${zl_startup})
set_tests_properties(zelvanor-launcher.wine-startup-opengl PROPERTIES ENVIRONMENT "TOVIK_RENDER_BACKEND=gl;ZL_WINE_RENDERER=OpenGL")
# Posts the session's end to the program's windows (desktop.sh).
add_executable(end_session tests/wine/end_session.cpp)
# The window on displays scaled to 150 % and 200 %, and the session's end (desktop.sh); two
# accounts on one machine (accounts.sh).
add_test(NAME zelvanor-launcher.wine-desktop
         COMMAND ${wine_checks}/desktop.sh $<TARGET_FILE:zelvanor-launcher> $<TARGET_FILE:window_rect>
                 $<TARGET_FILE:end_session>)
add_test(NAME zelvanor-launcher.wine-accounts COMMAND ${wine_checks}/accounts.sh $<TARGET_FILE:zelvanor-launcher>)
# Both renderers, the machine without OpenGL 3, a lost Direct3D device and the one where nothing
# can draw.
add_test(NAME zelvanor-launcher.wine-renderers
         COMMAND ${wine_checks}/renderers.sh $<TARGET_FILE:zelvanor-launcher>)
set_tests_properties(zelvanor-launcher.imports zelvanor-launcher.imports-refuses zelvanor-launcher.wine-startup
                     zelvanor-launcher.wine-startup-opengl
                     zelvanor-launcher.wine-desktop zelvanor-launcher.wine-accounts zelvanor-launcher.wine-renderers
                     PROPERTIES LABELS win64-program TIMEOUT 900)
# The release files of this build (scripts/release --from), then the installer installed and
# removed, and the portable ZIP started beside "portable.txt" (release.sh).
set(zl_release ${CMAKE_CURRENT_BINARY_DIR}/release)
foreach(scenario files msi portable)
  add_test(NAME zelvanor-launcher.release-${scenario}
           COMMAND ${wine_checks}/release.sh ${scenario} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${zl_release}
                   ${CMAKE_CURRENT_BINARY_DIR}/release-shots)
  set_tests_properties(zelvanor-launcher.release-${scenario} PROPERTIES LABELS win64-program TIMEOUT 900)
endforeach()
set_tests_properties(zelvanor-launcher.release-files PROPERTIES FIXTURES_SETUP zl_release_files)
set_tests_properties(zelvanor-launcher.release-msi zelvanor-launcher.release-portable
                     PROPERTIES FIXTURES_REQUIRED zl_release_files)
