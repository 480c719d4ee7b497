# What a person does with the Windows program, under Wine against loopback servers in a network
# of each flow's own (scripts/test-win64-whole runs them with the program's checks).
set(wine_flows ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/flows)
add_test(NAME zelvanor-launcher.wine-https COMMAND ${wine_flows}/https.sh $<TARGET_FILE:https_probe>)
set_tests_properties(zelvanor-launcher.wine-https PROPERTIES LABELS win64-program TIMEOUT 1500)
# The program inside the suite apps' Windows Installer packages (suite.sh builds them with wixl).
add_executable(msi_app tests/wine/flows/msi_app.cpp)
target_link_options(msi_app PRIVATE -municode)
set_target_properties(msi_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/msi_app)
add_test(NAME zelvanor-launcher.wine-notify
         COMMAND ${wine_flows}/notify.sh $<TARGET_FILE:zelvanor-launcher> $<TARGET_FILE:msi_app>
                 $<TARGET_FILE:https_probe> $<TARGET_FILE:tray_menu>)
set_tests_properties(zelvanor-launcher.wine-notify PROPERTIES LABELS win64-program TIMEOUT 900)
