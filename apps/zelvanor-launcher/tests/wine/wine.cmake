# The Windows program's checks (scripts/test-win64 runs them with `ctest -L win64-program`):
# its imports, and its start under Wine on Xvfb.
find_program(ZL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
set(wine_checks ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine)
add_test(NAME zelvanor-launcher.imports
         COMMAND ${wine_checks}/imports.sh ${ZL_MINGW_OBJDUMP} $<TARGET_FILE:zelvanor-launcher>)
# The check itself fails on a program that imports a DLL nobody provides: zlib's, linked dynamically.
add_executable(imports_probe tests/wine/imports_probe.cpp)
set_target_properties(imports_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/imports_probe)
target_link_libraries(imports_probe PRIVATE /usr/x86_64-w64-mingw32/lib/libz.dll.a)
add_test(NAME zelvanor-launcher.imports-refuses
         COMMAND ${wine_checks}/imports.sh ${ZL_MINGW_OBJDUMP} $<TARGET_FILE:imports_probe>)
set_tests_properties(zelvanor-launcher.imports-refuses PROPERTIES WILL_FAIL TRUE)
add_test(NAME zelvanor-launcher.wine-startup
         COMMAND ${wine_checks}/startup.sh $<TARGET_FILE:zelvanor-launcher> ${PROJECT_VERSION})
set_tests_properties(zelvanor-launcher.imports zelvanor-launcher.imports-refuses zelvanor-launcher.wine-startup
                     PROPERTIES LABELS win64-program TIMEOUT 900)
