# A header must include what it uses. The builds compile in batches and
# force-include precompiled headers, both of which hand a header whatever an
# earlier include brought; so each header also compiles alone, as the only
# include of a file of its own, without a precompiled header and without
# optimisation, debug information or the sanitizers' checks (a header alone
# emits next to no code):
# one missing include fails that file, named after the header.
#
#   tulv_check_headers(<target> <root> <header>... LINKS <library>...)
#
# makes <target>, whose files include each header by its path under <root>
# and see what the libraries given hand their users (include folders,
# definitions).
function(tulv_check_headers target root)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINKS")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(sources "")
  foreach(header ${arg_UNPARSED_ARGUMENTS})
    file(RELATIVE_PATH rel ${root} ${header})
    string(REGEX REPLACE "\\.h$" ".cpp" source ${dir}/${rel})
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${rel}\"\n" @ONLY)
    list(APPEND sources ${source})
  endforeach()
  # A build may leave the check out of its default target
  # (TULV_HEADERS_APART) to run it on its own, as CI does beside its tests.
  if(TULV_HEADERS_APART)
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${sources})
  else()
    add_library(${target} OBJECT ${sources})
  endif()
  if(NOT TARGET headers_alone)
    add_custom_target(headers_alone)
  endif()
  add_dependencies(headers_alone ${target})
  target_link_libraries(${target} PRIVATE ${arg_LINKS})
  target_compile_options(${target} PRIVATE -O0 -g0 -fno-sanitize=all)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON)
endfunction()

file(GLOB_RECURSE TULV_SOURCE_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h)
tulv_check_headers(tulv_headers_alone ${PROJECT_SOURCE_DIR}/src ${TULV_SOURCE_HEADERS} LINKS tulv_platform)
