# The libraries of the Windows build, under the same target names the Linux build uses,
# so that library CMakeLists.txt files need no platform branches.
#
# - Static libraries built by scripts/windows.sh into LAUNCHER_WIN_DEPS_PREFIX (GLFW, GLEW,
#   FreeType, curl, GoogleTest, the full cpp-httplib header) are found by find_package as usual.
# - libgcrypt and zlib are Debian's prebuilt mingw packages; their .pc files would hand out the
#   DLL import libraries, so the static archives are named explicitly.
# - Header-only libraries (fmt, nlohmann-json, stb) are the host's Debian headers, reached
#   through links in the build folder so that the host's C headers never enter the include path.

add_compile_definitions(_WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE NOMINMAX)
set(ZLIB_USE_STATIC_LIBS ON)
set(GLEW_USE_STATIC_LIBS ON)

# A folder of links to host header folders or files: name -> host path.
set(LAUNCHER_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
function(launcher_link_host_header name)
  find_path(host_dir ${name} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT host_dir)
    message(FATAL_ERROR "${name} is missing from /usr/include (run scripts/setup.sh)")
  endif()
  file(MAKE_DIRECTORY ${LAUNCHER_HOST_HEADERS})
  if(NOT EXISTS ${LAUNCHER_HOST_HEADERS}/${name})
    file(CREATE_LINK ${host_dir}/${name} ${LAUNCHER_HOST_HEADERS}/${name} SYMBOLIC)
  endif()
  unset(host_dir CACHE)
endfunction()

launcher_link_host_header(fmt)
launcher_link_host_header(nlohmann)
launcher_link_host_header(stb)

add_library(fmt::fmt-header-only INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt-header-only PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${LAUNCHER_HOST_HEADERS}
                                                      INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS fmt::fmt-header-only)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${LAUNCHER_HOST_HEADERS})

# stb: include <stb/stb_image.h> and compile the implementation in one of your own files.
add_library(stb::stb INTERFACE IMPORTED GLOBAL)
set_target_properties(stb::stb PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${LAUNCHER_HOST_HEADERS})

find_library(LAUNCHER_WIN_GCRYPT libgcrypt.a REQUIRED)
find_library(LAUNCHER_WIN_GPG_ERROR libgpg-error.a REQUIRED)
find_path(LAUNCHER_WIN_GCRYPT_INCLUDE gcrypt.h REQUIRED)
add_library(PkgConfig::GCRYPT INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::GCRYPT PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${LAUNCHER_WIN_GCRYPT_INCLUDE}
  INTERFACE_LINK_LIBRARIES "${LAUNCHER_WIN_GCRYPT};${LAUNCHER_WIN_GPG_ERROR};ws2_32")

# cpp-httplib: Debian's header is the split one (its code is in a host .so); windows.sh installs
# the whole header from the source package.
find_path(LAUNCHER_WIN_HTTPLIB_INCLUDE httplib.h REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${LAUNCHER_WIN_HTTPLIB_INCLUDE}
                                                    INTERFACE_LINK_LIBRARIES "ws2_32")
