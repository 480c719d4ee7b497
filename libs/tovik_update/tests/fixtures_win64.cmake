# Fixtures of the Windows suites: an Orvo program with a version resource and its Windows
# Installer package (wixl), from the same sources as the Linux fixtures, and signed copies of the
# program for the signature suite. Tests find them under WIN64_FIXTURES (a Wine path: Wine sees
# the build machine's root folder as drive Z:).
set(win64_fixtures ${PROJECT_BINARY_DIR}/fixtures)
set(winroot_fixtures ${PROJECT_SOURCE_DIR}/tools/winroot/fixtures)
set(PRODUCT_NAME "Orvo")
set(PRODUCT_VERSION "1.1.0")
set(STRING_TABLE "040904b0")
set(VAR_FILE_INFO "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END")
configure_file(${winroot_fixtures}/exe/version.rc.in ${win64_fixtures}/src/orvo.rc @ONLY)
add_custom_command(OUTPUT ${win64_fixtures}/src/orvo.res.o
  COMMAND x86_64-w64-mingw32-windres ${win64_fixtures}/src/orvo.rc -O coff -o ${win64_fixtures}/src/orvo.res.o
  DEPENDS ${win64_fixtures}/src/orvo.rc VERBATIM)
add_custom_command(OUTPUT ${win64_fixtures}/orvo-1.1.0.exe
  COMMAND x86_64-w64-mingw32-gcc -nostdlib -Wl,--entry=start -s -o ${win64_fixtures}/orvo-1.1.0.exe
          ${winroot_fixtures}/exe/main.c ${win64_fixtures}/src/orvo.res.o
  DEPENDS ${winroot_fixtures}/exe/main.c ${win64_fixtures}/src/orvo.res.o VERBATIM)
add_custom_command(OUTPUT ${win64_fixtures}/orvo-1.1.0-windows-x64.msi
  COMMAND wixl -a x64 -o ${win64_fixtures}/orvo-1.1.0-windows-x64.msi
    -D Name=Orvo -D Manufacturer=Zelvanor -D Stem=orvo -D Version=1.1.0
    -D ProductCode={5C1A8E02-6B3F-4D97-A2E1-0F7B9C4D6A13} -D UpgradeCode={6F0B1C52-93D4-4E7A-8C2B-5D1E0A7F3B90}
    -D ComponentGuid={0D6E3B91-47A2-4C58-9F0E-B2A7C1D5E864} -D Win64=yes -D ProgramFolder=ProgramFiles64Folder
    -D ExeSource=orvo-1.1.0.exe ${winroot_fixtures}/msi/app.wxs
  DEPENDS ${winroot_fixtures}/msi/app.wxs ${win64_fixtures}/orvo-1.1.0.exe
  WORKING_DIRECTORY ${win64_fixtures} VERBATIM)
set(sign ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/sign_fixtures.sh)
add_custom_command(OUTPUT ${win64_fixtures}/signing/signed.exe ${win64_fixtures}/signing/tampered.exe
  COMMAND ${sign} ${win64_fixtures}/orvo-1.1.0.exe ${win64_fixtures}/signing
  DEPENDS ${sign} ${win64_fixtures}/orvo-1.1.0.exe VERBATIM)
add_custom_target(tovik_update_win64_fixtures ALL
  DEPENDS ${win64_fixtures}/orvo-1.1.0-windows-x64.msi ${win64_fixtures}/signing/signed.exe)

zl_win64_fixtures(tovik_update_tests)

# A child that reports how it was started, for the process suites.
add_executable(echo_child ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/echo_child_win32.cpp)
target_link_options(echo_child PRIVATE -municode)
add_dependencies(tovik_update_tests echo_child tovik_update_win64_fixtures)
