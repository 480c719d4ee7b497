# Fixtures of the self-update tests: two releases of the launcher's Windows Installer package
# (wixl), each holding an "executable" whose text names its version (never run; the tests trust
# the files by digest). Tests find them under UPDATE_FIXTURES.
set(update_fixtures_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(update_fixture_files "")
foreach(pair "0.14.0|{3F8B1D62-7C4E-4A09-B2D5-6E1A9C0F7B38}" "0.15.0|{C6E92A14-5D3B-4F70-9A8C-2B7E1D4F6A95}")
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 v)
  list(GET parts 1 code)
  set(exe ${update_fixtures_out}/zelvanor-launcher-${v}.exe)
  file(WRITE ${exe} "zelvanor-launcher ${v}\n")
  set(msi ${update_fixtures_out}/zelvanor-launcher-${v}-windows-x64.msi)
  add_custom_command(OUTPUT ${msi}
    COMMAND wixl -a x64 -o ${msi} -D Version=${v} -D ProductCode=${code} -D ExeSource=zelvanor-launcher-${v}.exe
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/self_update/fixtures/launcher.wxs
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/self_update/fixtures/launcher.wxs ${exe}
    WORKING_DIRECTORY ${update_fixtures_out} VERBATIM)
  list(APPEND update_fixture_files ${msi})
endforeach()
add_custom_target(tovik_update_fixtures DEPENDS ${update_fixture_files})
add_dependencies(tovik_update_tests tovik_update_fixtures)
zl_path_definitions(tovik_update_tests UPDATE_FIXTURES="${update_fixtures_out}")
