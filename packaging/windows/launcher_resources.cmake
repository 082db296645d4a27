# Windows only: Launcher.exe's icon and version information (packaging/windows/launcher.rc), and
# the names the installer shares with it (product.nsh, read by scripts/windows.sh's installer step).
# The version is the launcher's own, launcher.launcher_version in resources/launcherConfig.json,
# which is also what its self-update compares. The product name is a setting of the top
# CMakeLists.txt: the window's name is taken from it on both systems.
set(LAUNCHER_PUBLISHER "Quelt" CACHE STRING "Publisher: file properties and the installed-programs list")
set(LAUNCHER_DESCRIPTION "Game launcher" CACHE STRING "File description of Launcher.exe")

# LAUNCHER_VERSION_TEXT comes from cmake/launcher_version.cmake.

# The four 16-bit numbers of the binary fields: the text's leading dotted numbers, then zeros
# ("1.2-beta" -> 1,2,0,0).
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" leading "${LAUNCHER_VERSION_TEXT}")
string(REPLACE "." ";" numbers "${leading}")
list(APPEND numbers 0 0 0 0)
list(SUBLIST numbers 0 4 numbers)
set(fields "")
foreach(n IN LISTS numbers)
  if(n GREATER 65535)
    set(n 65535)
  endif()
  list(APPEND fields ${n})
endforeach()
list(JOIN fields "," LAUNCHER_VERSION_NUMBERS)

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/launcher_product.h.in ${packaging_out}/launcher_product.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product.nsh.in ${packaging_out}/product.nsh @ONLY)

target_sources(launcher PRIVATE ${CMAKE_CURRENT_LIST_DIR}/launcher.rc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/launcher.rc PROPERTIES
  INCLUDE_DIRECTORIES ${packaging_out}
  OBJECT_DEPENDS "${packaging_out}/launcher_product.h;${CMAKE_CURRENT_LIST_DIR}/launcher.ico")
