# The include rule of src/: the layer order in tools/layers/order.txt,
# checked before the core compiles, so an include that points up fails the
# build with its file and line.
add_library(tulv_layers STATIC ${PROJECT_SOURCE_DIR}/tools/layers/layers.cpp)
target_include_directories(tulv_layers PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tulv_layers PUBLIC fmt::fmt)
add_executable(tulv_layer_check ${PROJECT_SOURCE_DIR}/tools/layer_check.cpp)
target_link_libraries(tulv_layer_check PRIVATE tulv_layers)

file(GLOB_RECURSE TULV_LAYERED_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp)
set(TULV_LAYERS_STAMP ${PROJECT_BINARY_DIR}/generated/layers.checked)
add_custom_command(
  OUTPUT ${TULV_LAYERS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:tulv_layer_check> ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools/layers/order.txt
  COMMAND ${CMAKE_COMMAND} -E touch ${TULV_LAYERS_STAMP}
  DEPENDS tulv_layer_check ${PROJECT_SOURCE_DIR}/tools/layers/order.txt ${TULV_LAYERED_FILES}
  COMMENT "Checking that the includes of src/ point down the layer order"
  VERBATIM)
add_custom_target(tulv_layer_order DEPENDS ${TULV_LAYERS_STAMP})
add_dependencies(tulv_companion tulv_layer_order)
