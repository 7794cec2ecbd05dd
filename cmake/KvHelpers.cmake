include(GoogleTest)

# KV_SANITIZE=ON builds our own code with AddressSanitizer and UndefinedBehaviorSanitizer (a build
# folder of its own, e.g. build-asan/, as scripts/test makes it). Programs stop at the first report.
# Optimisation -O1 and line tables only: instrumented -O2 with full debug information takes about
# twice as long to compile, and the reports keep their file and line.
# The extension modules then need the ASan runtime loaded first: scripts/test runs Python with it in
# LD_PRELOAD. Third-party code (Dear ImGui, the system's libraries) stays uninstrumented.
# The null check alone is recoverable, so that the suppressions in tests/sanitizers/ubsan.supp can
# apply to it (a check that cannot recover ends the program even when its report is suppressed);
# scripts/run-sanitized-tests still stops at the first report that is not suppressed.
option(KV_SANITIZE "Build our code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(KV_SANITIZE_FLAGS "")
if(KV_SANITIZE)
  set(KV_SANITIZE_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=null
    -fno-omit-frame-pointer -O1 -g1)
endif()

# What every target of ours gets: the warning flags (privately), the sanitizers when KV_SANITIZE is
# on, and the repository as include root, so headers are included as "studio/render/scene_view.h"
# from anywhere.
function(kv_target_defaults target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
  else()
    target_compile_options(${target} PRIVATE ${KV_WARNINGS} ${KV_SANITIZE_FLAGS})
    target_link_options(${target} PUBLIC ${KV_SANITIZE_FLAGS})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# kv_add_library(<name> [STATIC|SHARED|INTERFACE] [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A library of ours (STATIC unless said otherwise). DEPS are linked publicly (interface libraries:
# as their interface), PRIVATE_DEPS privately.
function(kv_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    set(kind STATIC)
    if(ARG_SHARED)
      set(kind SHARED)
    endif()
    add_library(${name} ${kind} ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  kv_target_defaults(${name})
endfunction()

# kv_fork_handler_list(<library> <source>)
# The static library's one list of fork handlers (platform/process/fork_handlers.h): <source>,
# one of the library's sources, registers it as the program or shared object that links the
# library loads, and defines the C symbol kv_fork_handlers_<library>. A linker takes from a static
# library only the files whose symbols are asked for: every target that links the library asks for
# that symbol, so the list is linked wherever the library is, also where nothing calls into it.
function(kv_fork_handler_list library source)
  get_target_property(sources ${library} SOURCES)
  if(NOT source IN_LIST sources)
    message(FATAL_ERROR "${source} is not a source of ${library}")
  endif()
  target_link_options(${library} INTERFACE "LINKER:--undefined=kv_fork_handlers_${library}")
endfunction()

# kv_add_executable(<name> SOURCES ... [LIBS ...])
# A program of ours (tools, the shell, test harnesses).
function(kv_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  kv_target_defaults(${name})
endfunction()

# kv_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest binary whose cases are listed at test time (so building never needs a display).
# Tests labelled "display" take turns: many clients connecting to one virtual X server at once are
# refused now and then. Each case, and the listing of the cases, runs through
# tests/run_within_bounds.py: it is bounded by its own processor time and time asleep, never by the
# wall clock, which a loaded machine stretches without a fault of the test. The listing's own
# wall-clock limit is off (-1; the default 5 s cut short a sanitizer binary's listing on a loaded
# machine, and that ended the whole ctest run before any test started).
function(kv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kv_target_defaults(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBS})
  set(props ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if("display" IN_LIST ARG_LABELS)
    list(APPEND props RESOURCE_LOCK kv_x_display)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                                           "${PROJECT_SOURCE_DIR}/tests/run_within_bounds.py")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT -1 PROPERTIES ${props})
endfunction()

# kv_unity_build(<target>)
# Compiles all of the target's sources as one translation unit instead of eight to a unit:
# pybind11's headers cost several seconds per file, so a binding module built from one unit
# compiles several times faster.
function(kv_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# kv_package_run_path(<target>)
# A shared object of the package folder looks for the package's other shared libraries first
# beside itself ($ORIGIN), so that a copy of the folder loads its own, whichever of them loads
# first; the build tree's folders that CMake adds come after.
function(kv_package_run_path target)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "$ORIGIN"
    BUILD_RPATH "$ORIGIN;${CMAKE_BINARY_DIR}/lib")
endfunction()

# kv_add_python_module(<target> <module name> SOURCES ... [LIBS ...] [OUTPUT_DIR <dir>])
# An extension module laid into the package folder build/python/kinevo/ (or OUTPUT_DIR), built as
# one translation unit (kv_unity_build).
function(kv_add_python_module target modname)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR "${KV_PYTHON_DIR}")
  endif()
  pybind11_add_module(${target} MODULE ${ARG_SOURCES})
  kv_target_defaults(${target})
  kv_unity_build(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${modname}
    LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}")
  kv_package_run_path(${target})
endfunction()

# kv_compile_material(<out var> <source .mat> <output dir>)
# Compiles one material with matc for desktop OpenGL; appends the .filamat path to <out var>.
function(kv_compile_material out_var src out_dir)
  get_filename_component(stem "${src}" NAME_WE)
  set(out "${out_dir}/${stem}.filamat")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND ${KV_MATC} -p desktop -a opengl -o "${out}" "${src}"
    DEPENDS "${src}" VERBATIM)
  set(${out_var} ${${out_var}} "${out}" PARENT_SCOPE)
endfunction()
