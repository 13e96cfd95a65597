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

# The pages may call only commands the core answers: the names the core
# lists are checked against the front end's command map, and a page that
# calls another fails the program's build (web/scripts/bridge-check.mjs says
# what fails).
add_executable(tulv_command_names ${PROJECT_SOURCE_DIR}/tools/command_names.cpp)
target_link_libraries(tulv_command_names PRIVATE tulv_companion)
set(TULV_COMMAND_NAMES ${PROJECT_BINARY_DIR}/generated/command-names.txt)
add_custom_command(
  OUTPUT ${TULV_COMMAND_NAMES}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:tulv_command_names> ${TULV_COMMAND_NAMES}.new
  COMMAND ${TULV_NODE} ${TULV_WEB_DIR}/scripts/bridge-check.mjs ${TULV_COMMAND_NAMES}.new
  COMMAND ${CMAKE_COMMAND} -E rename ${TULV_COMMAND_NAMES}.new ${TULV_COMMAND_NAMES}
  DEPENDS tulv_command_names ${TULV_WEB_DIR}/src/bridge-map.ts ${TULV_WEB_DIR}/pending-commands.json
          ${TULV_WEB_DIR}/scripts/bridge-check.mjs
  COMMENT "Checking the commands the pages call against the core's"
  VERBATIM)
add_custom_target(tulv_bridge_check DEPENDS ${TULV_COMMAND_NAMES})
# The check gates the program, not the asset table: whatever links the table
# (the platform library and every test program above it) waits for the
# table's own inputs before it compiles a file, and the check waits for the
# whole core to be compiled and linked, which held those compiles back for
# two minutes of an otherwise idle machine.
add_dependencies(tulv tulv_bridge_check)
target_include_directories(tulv_web_assets PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tulv_platform PUBLIC tulv_web_assets)

# The updater's public key (base64 of a minisign public-key file) is a build
# setting, so that no key is carried in the source tree.
set(TULV_UPDATER_PUBKEY "" CACHE STRING "Updater public key (base64 minisign public key)")
# Without a given key the build makes a key pair of its own in the build folder
# (minisign, no password), so that the development service can sign its stand-in
# components and the program can verify them. Its secret half never leaves the
# build folder; a release passes the public key of its real signing key.
if(TULV_UPDATER_PUBKEY STREQUAL "")
  find_program(TULV_MINISIGN minisign REQUIRED)
  set(TULV_DEV_SIGNING_DIR ${PROJECT_BINARY_DIR}/dev-signing)
  set(TULV_DEV_SECRET_KEY ${TULV_DEV_SIGNING_DIR}/dev.key)
  set(TULV_DEV_PUBLIC_KEY ${TULV_DEV_SIGNING_DIR}/dev.pub)
  if(NOT EXISTS ${TULV_DEV_SECRET_KEY} OR NOT EXISTS ${TULV_DEV_PUBLIC_KEY})
    file(MAKE_DIRECTORY ${TULV_DEV_SIGNING_DIR})
    execute_process(COMMAND ${TULV_MINISIGN} -G -f -W -p ${TULV_DEV_PUBLIC_KEY} -s ${TULV_DEV_SECRET_KEY}
      RESULT_VARIABLE keygen OUTPUT_QUIET ERROR_VARIABLE keygen_error)
    if(NOT keygen EQUAL 0)
      message(FATAL_ERROR "minisign could not make the development key pair: ${keygen_error}")
    endif()
  endif()
  file(READ ${TULV_DEV_PUBLIC_KEY} dev_public_key_file)
  string(REGEX MATCH "\n([A-Za-z0-9+/=]+)" _ "${dev_public_key_file}")
  set(TULV_BUILD_PUBKEY "${CMAKE_MATCH_1}")
else()
  set(TULV_BUILD_PUBKEY "${TULV_UPDATER_PUBKEY}")
endif()
# A development build may add loopback entries to the security policy.
option(TULV_DEV_POLICY "Add the development server's loopback entries to the security policy" OFF)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/shell/config.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TULV_UPDATER_PUBKEY="${TULV_BUILD_PUBKEY}" TULV_DEV_POLICY=$<BOOL:${TULV_DEV_POLICY}>)
