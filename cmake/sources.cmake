# The core library is every .cpp under src/ except the program entry and the
# platform implementations (files named *_linux.cpp), which alone may include
# GTK, WebKit, X11, libsecret or curl. Core tests link only the core.
file(GLOB_RECURSE TULV_ALL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
set(TULV_CORE_SOURCES ${TULV_ALL_SOURCES})
list(FILTER TULV_CORE_SOURCES EXCLUDE REGEX "_linux\\.cpp$")
list(REMOVE_ITEM TULV_CORE_SOURCES ${PROJECT_SOURCE_DIR}/src/main.cpp)
set(TULV_PLATFORM_SOURCES ${TULV_ALL_SOURCES})
list(FILTER TULV_PLATFORM_SOURCES INCLUDE REGEX "_linux\\.cpp$")
# The platform files that need no window system stand apart, so that the test
# programs which open no window link without GTK, WebKit and X11: the HTTP
# client on curl, and the parts that speak to the session's services
# (credential store, sound server, media players, installed apps, the GLib
# loop). ThreadSanitizer builds only such programs.
set(TULV_HTTP_SOURCES ${PROJECT_SOURCE_DIR}/src/net/http_client_linux.cpp)
# The installed-apps scan is portable code over os's installed-apps reads,
# which only this library implements: it goes with them, so that programs
# linking only the core need no AppStream.
set(TULV_SYSTEM_SOURCES
  ${PROJECT_SOURCE_DIR}/src/desktop/apps_scan.cpp
  ${PROJECT_SOURCE_DIR}/src/os/autostart_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/credential_store_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/file_reveal_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/installed_apps_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/now_playing_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/picture_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/sound_check_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/main_loop_linux.cpp)
list(REMOVE_ITEM TULV_PLATFORM_SOURCES ${TULV_HTTP_SOURCES} ${TULV_SYSTEM_SOURCES})
list(REMOVE_ITEM TULV_CORE_SOURCES ${TULV_SYSTEM_SOURCES})

add_library(tulv_companion STATIC ${TULV_CORE_SOURCES})
target_include_directories(tulv_companion PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tulv_companion PUBLIC tulv_boost nlohmann_json::nlohmann_json fmt::fmt OpenSSL::SSL OpenSSL::Crypto
  PkgConfig::BROTLIDEC PkgConfig::LIBZIP ZLIB::ZLIB PkgConfig::GLIB PkgConfig::SNAPSHOT)
target_compile_definitions(tulv_companion PUBLIC TULV_VERSION="${PROJECT_VERSION}")
# Asio and JSON take seconds per file to parse; most core files use one or both.
target_precompile_headers(tulv_companion PRIVATE <boost/asio.hpp> <nlohmann/json.hpp> <fmt/format.h>)

if(TULV_UNITY AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12, optimising a batch, inlines libstdc++'s std::function and
  # std::expected into these files' command and blocking-job templates as it
  # does not in the file alone, and then warns that a destroyed std::function
  # frees an object on the stack and that a moved JSON value may be read
  # uninitialised. Alone, as they compile in a build without batches, the
  # same code draws no warning, and both warnings stay on everywhere else.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/settings/commands.cpp
    ${PROJECT_SOURCE_DIR}/src/voice/voice_input.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()

add_library(tulv_http STATIC ${TULV_HTTP_SOURCES})
target_link_libraries(tulv_http PUBLIC tulv_companion CURL::libcurl)

add_library(tulv_system STATIC ${TULV_SYSTEM_SOURCES})
target_link_libraries(tulv_system PUBLIC tulv_companion
  PkgConfig::LIBSECRET PkgConfig::PICTURES PkgConfig::APPSTREAM PkgConfig::PLAYERCTL PkgConfig::PULSE)

add_library(tulv_platform STATIC ${TULV_PLATFORM_SOURCES})
# Xlib's macros (Bool, None, Status) must not leak into the files batched after it.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/shell/x_shape_linux.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/os/x_errors_linux.cpp ${PROJECT_SOURCE_DIR}/src/os/x_window_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/foreground_linux.cpp ${PROJECT_SOURCE_DIR}/src/os/screen_grab_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/os/file_dialog_linux.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(tulv_platform PUBLIC tulv_http tulv_system
  PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::KEYBINDER PkgConfig::LIBNOTIFY PkgConfig::X11)

add_executable(tulv ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tulv PRIVATE tulv_platform)

# The root certificates of the service client are compiled in: Debian's
# ca-certificates bundle, read at configure time into a generated source.
set(TULV_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH "PEM bundle compiled into the service client")
file(READ ${TULV_CA_BUNDLE} TULV_CA_PEM)
string(LENGTH "${TULV_CA_PEM}" TULV_CA_PEM_SIZE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TULV_CA_BUNDLE})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/ca_bundle_linux.cpp
  CONTENT "// Generated from @TULV_CA_BUNDLE@; do not edit.\n#include <cstddef>\nextern \"C\" const char tulv_ca_bundle_pem[] = R\"tulvpem(@TULV_CA_PEM@)tulvpem\";\nextern \"C\" const std::size_t tulv_ca_bundle_pem_size = @TULV_CA_PEM_SIZE@;\n"
  @ONLY)
target_sources(tulv_http PRIVATE ${PROJECT_BINARY_DIR}/generated/ca_bundle_linux.cpp)

# The request-signing key shared with the account service: 64 hex digits. The
# value here is the development key, which the development service shares;
# release builds pass their own.
set(TULV_SIGNING_KEY "5e0c1d9a7b3f48e2a61c09d4f7b2e8a35c6d1f0e9b8a7c6d5e4f3a2b1c0d9e8f" CACHE STRING "Request-signing key (64 hex digits)")
if(NOT TULV_SIGNING_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "TULV_SIGNING_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${TULV_SIGNING_KEY}" TULV_SIGNING_KEY_LENGTH)
if(NOT TULV_SIGNING_KEY_LENGTH EQUAL 64)
  message(FATAL_ERROR "TULV_SIGNING_KEY must be 64 hexadecimal digits")
endif()
target_compile_definitions(tulv_companion PUBLIC TULV_SIGNING_KEY_HEX="${TULV_SIGNING_KEY}")

# The program reads its shipped route table from config/ beside the executable.
configure_file(${PROJECT_SOURCE_DIR}/config/service.json ${PROJECT_BINARY_DIR}/config/service.json COPYONLY)

# The browser sign-in's answer page carries the brand mark and the wordmark
# font inline (the tab has no other source for them): the front end's own
# files, read at configure time into a generated source of the core library.
set(TULV_BRAND_MARK ${PROJECT_SOURCE_DIR}/web/src/assets/brand-mark.svg)
set(TULV_WORDMARK_FONT ${PROJECT_SOURCE_DIR}/web/node_modules/@expo-google-fonts/fredoka/600SemiBold/Fredoka_600SemiBold.ttf)
set(TULV_SIGN_IN_ASSETS "// Generated from the front end's brand mark and wordmark font; do not edit.\n#include <cstddef>\n")
foreach(asset IN ITEMS "tulv_brand_mark_svg:${TULV_BRAND_MARK}" "tulv_wordmark_font_ttf:${TULV_WORDMARK_FONT}")
  string(REGEX MATCH "^[^:]+" symbol "${asset}")
  string(REGEX REPLACE "^[^:]+:" "" path "${asset}")
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: run scripts/setup (npm ci in web/)")
  endif()
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND TULV_SIGN_IN_ASSETS "extern \"C\" const unsigned char ${symbol}[] = {${bytes}};\n"
    "extern \"C\" const std::size_t ${symbol}_size = ${size};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/sign_in_assets.cpp CONTENT "${TULV_SIGN_IN_ASSETS}" @ONLY)
target_sources(tulv_companion PRIVATE ${PROJECT_BINARY_DIR}/generated/sign_in_assets.cpp)
