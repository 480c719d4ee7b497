# The Windows program's resources: the icon (our mark at the sizes Windows asks for, each a PNG
# inside the icon file), the version block from the project's version and names, and the
# manifest (runs as the invoking user, long paths, per-monitor DPI, Windows 10/11, UTF-8 as the
# active code page). The program is a GUI-subsystem one: no console window.
enable_language(RC)
set(ZL_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(icon_pictures)
foreach(size 16 20 24 32 40 48 64 256)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/assets/icon_${size}.png)
  zl_render_mark(${png} ${size} "Rendering the ${size} px icon")
  list(APPEND icon_pictures ${png})
endforeach()
set(ZL_ICON ${ZL_RESOURCES}/zelvanor-launcher.ico)
add_custom_command(OUTPUT ${ZL_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZL_RESOURCES}
  COMMAND ${ZL_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/resources/make_ico.py ${ZL_ICON} ${icon_pictures}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/make_ico.py ${icon_pictures}
  COMMENT "Writing the program's icon" VERBATIM)

set(ZL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(ZL_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(ZL_MANIFEST ${ZL_RESOURCES}/zelvanor-launcher.manifest)
configure_file(resources/zelvanor-launcher.manifest ${ZL_MANIFEST} @ONLY)
configure_file(resources/zelvanor-launcher.rc.in ${ZL_RESOURCES}/zelvanor-launcher.rc @ONLY)
target_sources(zelvanor-launcher PRIVATE ${ZL_RESOURCES}/zelvanor-launcher.rc)
set_source_files_properties(${ZL_RESOURCES}/zelvanor-launcher.rc PROPERTIES OBJECT_DEPENDS "${ZL_ICON};${ZL_MANIFEST}")
set_target_properties(zelvanor-launcher PROPERTIES WIN32_EXECUTABLE ON)
