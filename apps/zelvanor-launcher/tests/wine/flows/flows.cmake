# What a person does with the Windows program, under Wine against loopback servers in a network
# of each flow's own (scripts/test-win64-whole runs them with the program's checks).
set(wine_flows ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/flows)
add_test(NAME zelvanor-launcher.wine-https COMMAND ${wine_flows}/https.sh $<TARGET_FILE:https_probe>)
set_tests_properties(zelvanor-launcher.wine-https PROPERTIES LABELS win64-program TIMEOUT 1500)
