# Fixtures of the install tests, built from the stand-in kit's text sources: Orvo executables whose
# version resource names a version (mingw windres and gcc; never run) and Windows Installer
# packages of them (wixl). Tests find them under NATIVE_FIXTURES.
set(native_fixtures_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(winroot_fixtures ${PROJECT_SOURCE_DIR}/tools/winroot/fixtures)
set(native_fixture_files "")

foreach(v 1.1.0 1.2.0)
  set(PRODUCT_NAME "Orvo")
  set(PRODUCT_VERSION "${v}")
  set(STRING_TABLE "040904b0")
  set(VAR_FILE_INFO "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END")
  set(rc ${native_fixtures_out}/src/orvo-${v}.rc)
  configure_file(${winroot_fixtures}/exe/version.rc.in ${rc} @ONLY)
  set(obj ${native_fixtures_out}/src/orvo-${v}.res.o)
  set(exe ${native_fixtures_out}/orvo-${v}.exe)
  add_custom_command(OUTPUT ${obj}
    COMMAND x86_64-w64-mingw32-windres ${rc} -O coff -o ${obj}
    DEPENDS ${rc} VERBATIM)
  add_custom_command(OUTPUT ${exe}
    COMMAND x86_64-w64-mingw32-gcc -nostdlib -Wl,--entry=start -s -o ${exe} ${winroot_fixtures}/exe/main.c ${obj}
    DEPENDS ${winroot_fixtures}/exe/main.c ${obj} VERBATIM)
  list(APPEND native_fixture_files ${exe})
endforeach()

# Two releases of one product: the same upgrade code, a product code each.
foreach(pair "1.1.0|{5C1A8E02-6B3F-4D97-A2E1-0F7B9C4D6A13}|{0D6E3B91-47A2-4C58-9F0E-B2A7C1D5E864}"
             "1.2.0|{9E4B7D20-3A61-4F8C-B5D2-7C0E1A9F3B46}|{0D6E3B91-47A2-4C58-9F0E-B2A7C1D5E864}")
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 v)
  list(GET parts 1 code)
  list(GET parts 2 component)
  set(msi ${native_fixtures_out}/orvo-${v}-windows-x64.msi)
  add_custom_command(OUTPUT ${msi}
    COMMAND wixl -a x64 -o ${msi}
      -D Name=Orvo -D Manufacturer=Zelvanor -D Stem=orvo -D Version=${v}
      -D ProductCode=${code} -D UpgradeCode={6F0B1C52-93D4-4E7A-8C2B-5D1E0A7F3B90}
      -D ComponentGuid=${component} -D Win64=yes -D ProgramFolder=ProgramFiles64Folder
      -D ExeSource=orvo-${v}.exe
      ${winroot_fixtures}/msi/app.wxs
    DEPENDS ${winroot_fixtures}/msi/app.wxs ${native_fixtures_out}/orvo-${v}.exe
    WORKING_DIRECTORY ${native_fixtures_out} VERBATIM)
  list(APPEND native_fixture_files ${msi})
endforeach()

add_custom_target(zelvanor_launcher_native_fixtures DEPENDS ${native_fixture_files})
add_dependencies(zelvanor_launcher_native_tests zelvanor_launcher_native_fixtures)
zl_path_definitions(zelvanor_launcher_native_tests NATIVE_FIXTURES="${native_fixtures_out}")
