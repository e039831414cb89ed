# What the Windows cross build takes from outside the MinGW sysroot: the libraries of
# scripts/build-win-deps.sh, the WebView2 SDK, header-only and test libraries from Debian's
# host packages, and the build-time tools built for the build machine.
set(VELKIN_WIN_DEPS_DIR "${CMAKE_SOURCE_DIR}/build-win-deps" CACHE PATH
    "Output folder of scripts/build-win-deps.sh")
set(VELKIN_WIN_PREFIX ${VELKIN_WIN_DEPS_DIR}/prefix)
set(VELKIN_WEBVIEW2_SDK ${VELKIN_WIN_DEPS_DIR}/webview2)
if(NOT EXISTS ${VELKIN_WIN_PREFIX}/.curl-done OR NOT EXISTS ${VELKIN_WEBVIEW2_SDK}/include)
  message(FATAL_ERROR "Windows dependencies missing: run scripts/build-win-deps.sh first")
endif()

# Everything static: the program ships as one executable beside WebView2Loader.dll.
add_link_options(-static -static-libgcc -static-libstdc++)
# Each function and datum in a section of its own, so the linker leaves out what nothing calls:
# the static C++ runtime and JSON templates bring much that the program never uses.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

# zlib from libz-mingw-w64-dev, the static archive.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# libcurl, static, TLS through Schannel.
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${VELKIN_WIN_PREFIX}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${VELKIN_WIN_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;ws2_32;crypt32;bcrypt;secur32;normaliz;advapi32")

# Brotli under the name the native build's pkg-config gives it (the program links only the
# decoder's objects; the encoder serves tests).
add_library(velkin_brotli INTERFACE)
target_include_directories(velkin_brotli SYSTEM INTERFACE ${VELKIN_WIN_PREFIX}/include)
target_link_libraries(velkin_brotli INTERFACE ${VELKIN_WIN_PREFIX}/lib/libbrotlienc-static.a
  ${VELKIN_WIN_PREFIX}/lib/libbrotlidec-static.a ${VELKIN_WIN_PREFIX}/lib/libbrotlicommon-static.a)
add_library(PkgConfig::BROTLI ALIAS velkin_brotli)

# Header-only nlohmann/json from the host package, through a folder that holds nothing else
# (the host's /usr/include must stay out of a MinGW build).
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
file(CREATE_LINK /usr/include/nlohmann ${host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${host_headers}
  INTERFACE_INCLUDE_DIRECTORIES ${host_headers})

# The WebView2 SDK's headers; MinGW spells one of the headers they include in lower case, and
# learns the SDK's interface ids from a header generated out of WebView2.h.
set(webview2_shim ${CMAKE_BINARY_DIR}/webview2-shim)
file(MAKE_DIRECTORY ${webview2_shim})
file(WRITE ${webview2_shim}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")
include(${CMAKE_CURRENT_LIST_DIR}/WebView2Uuids.cmake)
velkin_write_webview2_uuids(${VELKIN_WEBVIEW2_SDK}/include/WebView2.h
                            ${webview2_shim}/webview2_uuids.h)
add_library(velkin_webview2_sdk INTERFACE)
target_include_directories(velkin_webview2_sdk SYSTEM INTERFACE ${VELKIN_WEBVIEW2_SDK}/include
                                                                ${webview2_shim})
set(VELKIN_WEBVIEW2_LOADER_DLL ${VELKIN_WEBVIEW2_SDK}/x64/WebView2Loader.dll)

# The build-time tools, built for the build machine with its own compiler.
include(ExternalProject)
set(host_tools ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(velkin_host_tools
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/host_tools
  BINARY_DIR ${host_tools}
  CMAKE_ARGS -DVELKIN_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${host_tools}/embed_text/velkin_embed_text
                   ${host_tools}/asset_packer/velkin_asset_packer)
foreach(tool embed_text asset_packer)
  add_executable(velkin_${tool} IMPORTED GLOBAL)
  set_target_properties(velkin_${tool} PROPERTIES
    IMPORTED_LOCATION ${host_tools}/${tool}/velkin_${tool})
endforeach()
