# A source file must include what it uses, as a header must. The builds that
# CI runs compile in batches (TULV_UNITY), where a file earlier in the batch
# hands the next whatever it included, and the test programs force-include
# a precompiled header of the heavy libraries: a file that forgot an include
# passes there and breaks the plain build, file by file, that a packager or
# an IDE runs, and any change that moves files between batches can bring
# that out in a file it never touched. So every source of src/, tests/,
# bench/, fuzz/ and tools/ is also compiled alone, with the settings of the
# program that builds it, as the only include of a file of its own.
#
# Only parsed (-fsyntax-only): a missing declaration is a parse error, and
# the code it would generate is the batches' concern. The parse stops at the
# end of the file's own text: a sentinel after it is the first error, and
# with -Wfatal-errors the last (cmake/parse_only takes it for success). What
# it skips is the compiler's last phase, the bodies of the templates that the
# unit used, instantiated at its end: seven tenths of a file's time, where a
# forgotten include rarely shows (a name looked up only when a template of
# the file's own is instantiated, a type completed only there), and which the
# batch builds compile in full. Headers are still checked to their end
# (cmake/headers.cmake), and so are the benchmarks' sources, which no other
# CI build compiles. Without optimisation,
# debug information or the sanitizers' checks, like the header check
# (cmake/headers.cmake), and like it each file compiles after the heavy
# headers that its own includes reach, precompiled: that hides nothing,
# since the file's own includes declare the same.
#
# Target `sources_alone`, in the default target unless TULV_HEADERS_APART
# (which CI sets, to build the check beside its tests).

# The line after each file's text; cmake/parse_only knows its words.
set(TULV_PARSE_SENTINEL "static_assert(false, \"tulv: parsed to the end of the file\");")

# The heavy headers a source may compile after, as its includes name them.
set(TULV_SOURCE_HEAVY_HEADERS "base/async.h" "<nlohmann/json.hpp>" "<boost/asio.hpp>" "<gtest/gtest.h>"
  "<gmock/gmock.h>")

# Every target of the project's folders, in <out>.
function(tulv_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tulv_all_targets(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# Compiles each of <sources> alone with the compile settings of <owner>, in
# targets named after <name>.
function(tulv_check_sources name owner)
  set(wrappers "")
  foreach(source ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    set(wrapper ${PROJECT_BINARY_DIR}/sources_alone/${rel})
    file(CONFIGURE OUTPUT ${wrapper} CONTENT "#include \"${source}\"\n${TULV_PARSE_SENTINEL}\n" @ONLY)
    list(APPEND wrappers ${wrapper})
  endforeach()
  # Writing a precompiled header costs about what parsing it costs: a group
  # of a file or two parses its heavy headers itself.
  tulv_alone_parts(sources_alone_${name} sources_alone HEAVY ${TULV_SOURCE_HEAVY_HEADERS} MIN_SHARED 3
    FILES ${ARGN} WRAPPERS ${wrappers})
  # Parsed only: the option goes on the wrappers, not the targets, whose
  # precompiled headers must still be written.
  set_source_files_properties(${wrappers} PROPERTIES COMPILE_OPTIONS "-fsyntax-only;-Wfatal-errors")
  foreach(part ${sources_alone_${name}_parts})
    # The owner's settings as its compiles see them, its libraries' included:
    # read, not linked, so that a precompiled header the owner's libraries
    # hand their users does not come along.
    target_include_directories(${part} PRIVATE $<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${part} PRIVATE $<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>)
    target_compile_options(${part} PRIVATE $<TARGET_PROPERTY:${owner},COMPILE_OPTIONS> -O0 -g0 -fno-sanitize=all)
    # No compiler cache: it keeps nothing of a compile that writes no object.
    set_target_properties(${part} PROPERTIES CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/parse_only)
  endforeach()
endfunction()

add_custom_target(sources_alone)
tulv_all_targets(${PROJECT_SOURCE_DIR} tulv_targets)
set(tulv_seen "")
foreach(target ${tulv_targets})
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
     OR target MATCHES "^(tulv_headers_alone|sources_alone)_")
    continue()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(base ${target} SOURCE_DIR)
  # A program of one source file and no precompiled header compiles that
  # file alone already (the benchmarks in CI, bench/CMakeLists.txt).
  get_target_property(no_pch ${target} DISABLE_PRECOMPILE_HEADERS)
  list(FILTER sources INCLUDE REGEX "(\\$<|\\.cpp$)")
  list(LENGTH sources count)
  if(no_pch AND count EQUAL 1 AND NOT sources MATCHES "\\$<")
    continue()
  endif()
  set(mine "")
  foreach(source ${sources})
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${base})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    if(rel MATCHES "^(src|tests|bench|tools)/" AND NOT source IN_LIST tulv_seen)
      list(APPEND tulv_seen ${source})
      list(APPEND mine ${source})
    endif()
  endforeach()
  if(mine)
    tulv_check_sources(${target} ${target} ${mine})
  endif()
endforeach()
# The fuzzers are a project of their own, built with clang and a shared
# precompiled header (fuzz/CMakeLists.txt); alone, here, each sees only the
# folders and libraries the core sees, which is all a fuzzer may use.
file(GLOB TULV_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*.cpp)
tulv_check_sources(fuzz tulv_companion ${TULV_FUZZ_SOURCES})

# Last, as it leaves out each header that a check above covers.
tulv_make_header_checks()
