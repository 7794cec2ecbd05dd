include(GoogleTest)

# kv_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest binary whose cases are listed at test time (so building never needs a display).
# Tests labelled "display" take turns: many clients connecting to one virtual X server at once are
# refused now and then.
function(kv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBS})
  set(props ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if("display" IN_LIST ARG_LABELS)
    list(APPEND props RESOURCE_LOCK kv_x_display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# kv_add_python_module(<target> <module name> SOURCES ... [LIBS ...])
# An extension module laid into the package folder build/python/kinevo/.
function(kv_add_python_module target modname)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  pybind11_add_module(${target} MODULE ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${modname}
    LIBRARY_OUTPUT_DIRECTORY "${KV_PYTHON_DIR}"
    INSTALL_RPATH "$ORIGIN"
    BUILD_RPATH "$ORIGIN;${CMAKE_BINARY_DIR}/lib")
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
