# The launcher's own version, launcher.launcher_version in resources/launcherConfig.json (what its
# self-update compares): LAUNCHER_VERSION_TEXT. Launcher.exe's version information and its crash
# reports carry it.
set(launcher_config ${PROJECT_SOURCE_DIR}/resources/launcherConfig.json)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${launcher_config})
file(READ ${launcher_config} launcher_config_text)
string(JSON LAUNCHER_VERSION_TEXT ERROR_VARIABLE launcher_version_error
       GET "${launcher_config_text}" launcher launcher_version)
if(launcher_version_error)
  message(FATAL_ERROR "${launcher_config}: no launcher.launcher_version (${launcher_version_error})")
endif()
