# What a person does with the Windows program, under Wine against loopback servers in a network
# of each flow's own (scripts/test-win64-whole runs them with the program's checks). A failed
# flow keeps its screenshots in wine-flows/ of this build folder.
set(wine_flows ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/flows)
set(wine_flow_shots ${CMAKE_CURRENT_BINARY_DIR}/wine-flows)
add_test(NAME zelvanor-launcher.wine-https COMMAND ${wine_flows}/https.sh $<TARGET_FILE:https_probe>)
set_tests_properties(zelvanor-launcher.wine-https PROPERTIES LABELS win64-program TIMEOUT 1500)
# The program inside the suite apps' Windows Installer packages (suite.sh builds them with wixl).
add_executable(msi_app tests/wine/flows/msi_app.cpp)
target_link_options(msi_app PRIVATE -municode)
set_target_properties(msi_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/msi_app)
add_test(NAME zelvanor-launcher.wine-notify
         COMMAND ${wine_flows}/notify.sh $<TARGET_FILE:zelvanor-launcher> $<TARGET_FILE:msi_app>
                 $<TARGET_FILE:https_probe> $<TARGET_FILE:tray_menu>)
set_tests_properties(zelvanor-launcher.wine-notify PROPERTIES LABELS win64-program TIMEOUT 900
  ENVIRONMENT "ZL_FAILED_SHOTS=${wine_flow_shots}/notify")
# The stand-in releases of tools/marker_app.
add_test(NAME zelvanor-launcher.wine-portable
         COMMAND ${wine_flows}/portable.sh $<TARGET_FILE:zelvanor-launcher> $<TARGET_FILE:https_probe>
                 ${PROJECT_BINARY_DIR}/wine-fixtures)
# Once more for an account named "Zoë" into the program's own folder for apps in the profile: the
# machine of a person whose name has a letter outside ASCII, on a Windows whose ANSI code page
# (1252) spells that letter with other bytes than UTF-8 does.
add_test(NAME zelvanor-launcher.wine-portable-profile
         COMMAND ${wine_flows}/portable.sh $<TARGET_FILE:zelvanor-launcher> $<TARGET_FILE:https_probe>
                 ${PROJECT_BINARY_DIR}/wine-fixtures profile)
set_tests_properties(zelvanor-launcher.wine-portable PROPERTIES
  ENVIRONMENT "ZL_FAILED_SHOTS=${wine_flow_shots}/portable")
set_tests_properties(zelvanor-launcher.wine-portable-profile PROPERTIES LABELS win64-program TIMEOUT 1500
  ENVIRONMENT "ZL_FAILED_SHOTS=${wine_flow_shots}/portable-profile;ZL_WINE_USER=Zoë")
add_test(NAME zelvanor-launcher.wine-kill
         COMMAND ${wine_flows}/kill.sh $<TARGET_FILE:backend_driver> ${PROJECT_BINARY_DIR}/wine-fixtures)
set_tests_properties(zelvanor-launcher.wine-portable zelvanor-launcher.wine-kill PROPERTIES
  LABELS win64-program TIMEOUT 1500)
add_test(NAME zelvanor-launcher.wine-msi
         COMMAND ${wine_flows}/msi.sh $<TARGET_FILE:zelvanor-launcher> $<TARGET_FILE:msi_app> $<TARGET_FILE:https_probe>)
# For an account named "张伟" (its downloads, the installer's log and the records under a profile
# folder in Chinese letters): a Chinese name on a Western Windows, whose ANSI code page holds none
# of them.
set_tests_properties(zelvanor-launcher.wine-msi PROPERTIES LABELS win64-program TIMEOUT 1200
  ENVIRONMENT "ZL_FAILED_SHOTS=${wine_flow_shots}/msi;ZL_WINE_USER=张伟")
# The launcher's own update, from the offer's button to the new copy's start: its portable copy,
# and a copy Wine's msiexec installed for the user.
add_test(NAME zelvanor-launcher.wine-self-update
         COMMAND ${wine_flows}/self_update.sh $<TARGET_FILE:zelvanor-launcher> ${PROJECT_VERSION} $<TARGET_FILE:https_probe>)
add_test(NAME zelvanor-launcher.wine-self-update-msi
         COMMAND ${wine_flows}/self_update.sh $<TARGET_FILE:zelvanor-launcher> ${PROJECT_VERSION} $<TARGET_FILE:https_probe> msi)
set_tests_properties(zelvanor-launcher.wine-self-update PROPERTIES
  ENVIRONMENT "ZL_FAILED_SHOTS=${wine_flow_shots}/self-update")
set_tests_properties(zelvanor-launcher.wine-self-update-msi PROPERTIES
  ENVIRONMENT "ZL_FAILED_SHOTS=${wine_flow_shots}/self-update-msi")
set_tests_properties(zelvanor-launcher.wine-self-update zelvanor-launcher.wine-self-update-msi PROPERTIES
  LABELS win64-program TIMEOUT 1500)
