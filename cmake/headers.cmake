# A header must include what it uses. The builds compile in batches and
# force-include precompiled headers, both of which hand a header whatever an
# earlier include brought; so each header also compiles alone, as the only
# include of a file of its own, without optimisation, debug information or
# the sanitizers' checks (a header alone emits next to no code):
# one missing include fails that file, named after the header.
#
# Most of that time went into parsing the same two heavy headers again and
# again: Asio's types through base/async.h, which half of all headers reach,
# and the whole JSON library, which one in seven reach. A header that
# reaches one of them through its own includes compiles after it,
# precompiled. That hides nothing: whatever the precompiled header declares,
# the header's own includes declare as well.
#
#   tulv_check_headers(<target> <root> <header>... LINKS <library>...)
#
# makes <target>, whose files include each header by its path under <root>
# and see what the libraries given hand their users (include folders,
# definitions). It is made at the end of the configure, once the check of
# each source alone is known (cmake/sources_alone.cmake): a header that the
# source file beside it (x.cpp beside x.h) includes first is checked by that
# file's check already, when nothing compiled before it there is more than
# the header reaches itself, and is left out here (about a third are).

# The heavy headers a header may compile after, as its includes name them.
set(TULV_HEAVY_HEADERS "base/async.h" "<nlohmann/json.hpp>")

# In <out>, the file a quoted include of <name> in folder <here> finds, as
# the builds search: beside it, then under tests/ and src/; empty if none.
function(tulv_find_include name here out)
  set(${out} "" PARENT_SCOPE)
  foreach(dir ${here} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    if(EXISTS ${dir}/${name})
      get_filename_component(found ${dir}/${name} ABSOLUTE)
      set(${out} ${found} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# In <out>, the includes a header reaches: from it and from each file its
# quoted includes find (beside it, then under tests/ and src/, as the builds
# search), every include as written. Known for the whole configure once
# walked.
function(tulv_header_reach header out)
  get_property(known GLOBAL PROPERTY "tulv_reach:${header}" SET)
  if(known)
    get_property(reach GLOBAL PROPERTY "tulv_reach:${header}")
    set(${out} "${reach}" PARENT_SCOPE)
    return()
  endif()
  # Set before the walk, so that headers including each other end it.
  set_property(GLOBAL PROPERTY "tulv_reach:${header}" "")
  file(STRINGS ${header} lines REGEX "^#include [<\"]")
  get_filename_component(here ${header} DIRECTORY)
  set(reach "")
  foreach(line ${lines})
    if(line MATCHES "^#include (<[^>]+>)")
      list(APPEND reach "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^#include \"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
      list(APPEND reach "${name}")
      tulv_find_include(${name} ${here} found)
      if(found)
        tulv_header_reach(${found} below)
        list(APPEND reach ${below})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY "tulv_reach:${header}" "${reach}")
  set(${out} "${reach}" PARENT_SCOPE)
endfunction()

#   tulv_alone_parts(<prefix> <umbrella> HEAVY <header>... MIN_SHARED <n>
#                    FILES <file>... WRAPPERS <wrapper>...)
#
# The shared part of the checks of files alone (this one and
# cmake/sources_alone.cmake): each <wrapper> compiles the <file> beside it in
# the lists as its only include. The files are sorted by the heavy headers
# they reach, a group for each set of them, and each group is an object
# library <prefix>_<group> under the target <umbrella>, which compiles after
# those headers precompiled when at least <n> files share them. The parts
# made are in <prefix>_parts, for the caller's compile settings.
function(tulv_alone_parts prefix umbrella)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MIN_SHARED" "HEAVY;FILES;WRAPPERS")
  set(groups "")
  foreach(checked wrapper IN ZIP_LISTS arg_FILES arg_WRAPPERS)
    tulv_header_reach(${checked} reach)
    set(reached "")
    foreach(heavy ${arg_HEAVY})
      if(heavy IN_LIST reach)
        list(APPEND reached "${heavy}")
      endif()
    endforeach()
    string(MAKE_C_IDENTIFIER "after_${reached}" group)
    set(heavy_${group} "${reached}")
    list(APPEND wrappers_${group} ${wrapper})
    list(APPEND files_${group} ${checked})
    list(APPEND groups ${group})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  if(NOT TARGET ${umbrella})
    add_custom_target(${umbrella})
  endif()
  set(parts "")
  foreach(group ${groups})
    set(part ${prefix}_${group})
    # A build may leave the check out of its default target
    # (TULV_HEADERS_APART) to run it on its own, as CI does beside its tests.
    if(TULV_HEADERS_APART)
      add_library(${part} OBJECT EXCLUDE_FROM_ALL ${wrappers_${group}})
    else()
      add_library(${part} OBJECT ${wrappers_${group}})
    endif()
    add_dependencies(${umbrella} ${part})
    # A file alone takes a twentieth of a batch's memory: a compiler a core.
    set_target_properties(${part} PROPERTIES UNITY_BUILD OFF JOB_POOL_COMPILE "")
    # Each checked file comes from an include, so GCC warns about every type
    # of an anonymous namespace held in a coroutine frame, as in a batch
    # (CMakeLists.txt): in a build without batches that filled the output of
    # a first build with hundreds of warnings that say nothing.
    target_compile_options(${part} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # A quoted one by its place under src/, as target_precompile_headers
    # takes our headers.
    set(precompiled ${heavy_${group}})
    list(TRANSFORM precompiled REPLACE "^([^<].*)$" "${PROJECT_SOURCE_DIR}/src/\\1")
    list(LENGTH wrappers_${group} count)
    if(precompiled AND NOT count LESS arg_MIN_SHARED)
      target_precompile_headers(${part} PRIVATE ${precompiled})
      set(before "${heavy_${group}}")
    else()
      set_target_properties(${part} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
      set(before "")
    endif()
    # What each file's check compiles before the file itself, for the
    # header check to know which headers a source's check covers.
    foreach(checked ${files_${group}})
      set_property(GLOBAL PROPERTY "tulv_alone_before:${checked}" "${before}")
    endforeach()
    list(APPEND parts ${part})
  endforeach()
  set(${prefix}_parts ${parts} PARENT_SCOPE)
endfunction()

function(tulv_check_headers target root)
  set_property(GLOBAL APPEND PROPERTY TULV_HEADER_CHECKS ${target})
  set_property(GLOBAL PROPERTY "tulv_header_check:${target}" ${root} ${CMAKE_CURRENT_BINARY_DIR} ${ARGN})
endfunction()

# Whether the check of the source file beside <header> (x.cpp beside x.h)
# checks the header too: its first directive includes the header, and every
# heavy header precompiled before it there, the header reaches itself.
function(tulv_checked_through_source header out)
  set(${out} FALSE PARENT_SCOPE)
  string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
  get_property(checked GLOBAL PROPERTY "tulv_alone_before:${source}" SET)
  if(NOT checked)
    return()
  endif()
  file(STRINGS ${source} directives REGEX "^[ \t]*#")
  if(NOT directives)
    return()
  endif()
  list(GET directives 0 first)
  if(NOT first MATCHES "^#include \"([^\"]+)\"$")
    return()
  endif()
  get_filename_component(here ${source} DIRECTORY)
  tulv_find_include(${CMAKE_MATCH_1} ${here} found)
  if(NOT found STREQUAL header)
    return()
  endif()
  get_property(before GLOBAL PROPERTY "tulv_alone_before:${source}")
  tulv_header_reach(${header} reach)
  foreach(heavy ${before})
    if(NOT heavy IN_LIST reach)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

function(tulv_make_header_check target root dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "LINKS")
  set(dir ${dir}/${target})
  set(headers "")
  set(wrappers "")
  foreach(header ${arg_UNPARSED_ARGUMENTS})
    tulv_checked_through_source(${header} covered)
    if(covered)
      continue()
    endif()
    file(RELATIVE_PATH rel ${root} ${header})
    string(REGEX REPLACE "\\.h$" ".cpp" source ${dir}/${rel})
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${rel}\"\n" @ONLY)
    list(APPEND headers ${header})
    list(APPEND wrappers ${source})
  endforeach()
  if(NOT headers)
    return()
  endif()
  tulv_alone_parts(${target} headers_alone HEAVY ${TULV_HEAVY_HEADERS} MIN_SHARED 1
    FILES ${headers} WRAPPERS ${wrappers})
  foreach(part ${${target}_parts})
    target_link_libraries(${part} PRIVATE ${arg_LINKS})
    target_compile_options(${part} PRIVATE -O0 -g0 -fno-sanitize=all)
  endforeach()
endfunction()

# The header checks asked for, made after the sources' checks.
function(tulv_make_header_checks)
  get_property(checks GLOBAL PROPERTY TULV_HEADER_CHECKS)
  foreach(target ${checks})
    get_property(arguments GLOBAL PROPERTY "tulv_header_check:${target}")
    tulv_make_header_check(${target} ${arguments})
  endforeach()
endfunction()

file(GLOB_RECURSE TULV_SOURCE_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h)
tulv_check_headers(tulv_headers_alone ${PROJECT_SOURCE_DIR}/src ${TULV_SOURCE_HEADERS} LINKS tulv_platform)
