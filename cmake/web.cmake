# The web front end: built with Vite from web/ and embedded into the program
# as a generated C++ asset table (Brotli streams and script hashes), linked
# only into the platform library. Also the build settings of the compiled-in
# application configuration.
find_program(TULV_NODE node REQUIRED)
set(TULV_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
if(NOT EXISTS ${TULV_WEB_DIR}/node_modules/vite/bin/vite.js)
  message(FATAL_ERROR "web/node_modules is missing: run scripts/setup (npm ci in web/)")
endif()

# Development builds carry the shell's diagnostics view (which the real-window
# tests drive) and its test hooks; release builds carry neither.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel|RelWithDebInfo)$")
  set(TULV_WEB_DIAGNOSTICS_DEFAULT OFF)
else()
  set(TULV_WEB_DIAGNOSTICS_DEFAULT ON)
endif()
option(TULV_WEB_DIAGNOSTICS "Build the front end with its diagnostics view and test hooks"
  ${TULV_WEB_DIAGNOSTICS_DEFAULT})
if(TULV_WEB_DIAGNOSTICS)
  set(TULV_WEB_MODE development)
else()
  set(TULV_WEB_MODE production)
endif()

set(TULV_WEB_DIST ${PROJECT_BINARY_DIR}/web-dist)
set(TULV_WEB_TABLE ${PROJECT_BINARY_DIR}/generated/web_assets_table.cpp)
file(GLOB_RECURSE TULV_WEB_INPUTS CONFIGURE_DEPENDS ${TULV_WEB_DIR}/src/* ${TULV_WEB_DIR}/public/*)
add_custom_command(
  OUTPUT ${TULV_WEB_TABLE}
  COMMAND ${TULV_NODE} ${TULV_WEB_DIR}/node_modules/vite/bin/vite.js build --logLevel warn
          --mode ${TULV_WEB_MODE} --outDir ${TULV_WEB_DIST} --emptyOutDir
  COMMAND ${TULV_NODE} ${TULV_WEB_DIR}/scripts/embed.mjs ${TULV_WEB_DIST} ${TULV_WEB_TABLE}
  WORKING_DIRECTORY ${TULV_WEB_DIR}
  DEPENDS ${TULV_WEB_INPUTS} ${TULV_WEB_DIR}/index.html ${TULV_WEB_DIR}/vite.config.ts
          ${TULV_WEB_DIR}/package-lock.json ${TULV_WEB_DIR}/scripts/embed.mjs
          ${TULV_WEB_DIR}/scripts/chunk-budget.ts
  COMMENT "Building and embedding the web front end"
  VERBATIM)
add_library(tulv_web_assets STATIC ${TULV_WEB_TABLE})
target_include_directories(tulv_web_assets PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tulv_platform PUBLIC tulv_web_assets)

# The updater's public key (base64 of a minisign public-key file) is a build
# setting, so that no key is carried in the source tree.
set(TULV_UPDATER_PUBKEY "" CACHE STRING "Updater public key (base64 minisign public key)")
# A development build may add loopback entries to the security policy.
option(TULV_DEV_POLICY "Add the development server's loopback entries to the security policy" OFF)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/app/config.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TULV_UPDATER_PUBKEY="${TULV_UPDATER_PUBKEY}" TULV_DEV_POLICY=$<BOOL:${TULV_DEV_POLICY}>)
