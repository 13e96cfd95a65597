# The core library is every .cpp under src/ except the program entry and the
# platform implementations (files named *_linux.cpp), which alone may include
# GTK, WebKit, X11, libsecret or curl. Core tests link only the core.
file(GLOB_RECURSE TULV_ALL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
set(TULV_CORE_SOURCES ${TULV_ALL_SOURCES})
list(FILTER TULV_CORE_SOURCES EXCLUDE REGEX "_linux\\.cpp$")
list(REMOVE_ITEM TULV_CORE_SOURCES ${PROJECT_SOURCE_DIR}/src/main.cpp)
set(TULV_PLATFORM_SOURCES ${TULV_ALL_SOURCES})
list(FILTER TULV_PLATFORM_SOURCES INCLUDE REGEX "_linux\\.cpp$")

add_library(tulv_companion STATIC ${TULV_CORE_SOURCES})
target_include_directories(tulv_companion PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tulv_companion PUBLIC tulv_boost nlohmann_json::nlohmann_json fmt::fmt OpenSSL::SSL OpenSSL::Crypto)
target_compile_definitions(tulv_companion PUBLIC TULV_VERSION="${PROJECT_VERSION}")

add_library(tulv_platform STATIC ${TULV_PLATFORM_SOURCES})
target_link_libraries(tulv_platform PUBLIC tulv_companion
  CURL::libcurl PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::KEYBINDER
  PkgConfig::LIBNOTIFY PkgConfig::LIBSECRET PkgConfig::X11)

add_executable(tulv ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tulv PRIVATE tulv_platform)
