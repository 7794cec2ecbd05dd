# Where every dependency comes from: Debian's packages, plus the two packages that scripts/setup
# unpacks from the unstable suite into deps/ (pybind11 3.x and the Dear ImGui 1.92 sources).

if(NOT EXISTS "${KV_DEPS_DIR}/pybind11/usr/lib/cmake/pybind11/pybind11Config.cmake"
   OR NOT EXISTS "${KV_DEPS_DIR}/imgui/imgui.h")
  message(FATAL_ERROR "${KV_DEPS_DIR} is incomplete: run scripts/setup first")
endif()

# Always Debian's interpreter: it is the one with numpy.
set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "")
find_package(Python 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module NumPy)

set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 3 REQUIRED CONFIG
  PATHS "${KV_DEPS_DIR}/pybind11/usr/lib/cmake/pybind11" NO_DEFAULT_PATH)
# The unpacked headers live under usr/include, not at the prefix the config computes.
set_property(TARGET pybind11::headers PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  "${KV_DEPS_DIR}/pybind11/usr/include")

find_package(filament CONFIG REQUIRED)
find_package(SDL2 REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

find_program(KV_MATC matc REQUIRED)
find_program(KV_CMGEN cmgen REQUIRED)

# Dear ImGui 1.92 with its SDL2 platform backend, built as a static library of ours. Only explicit
# include paths: a system libimgui-dev (1.86) must never be picked up.
set(KV_IMGUI_DIR "${KV_DEPS_DIR}/imgui")
add_library(kv_imgui STATIC
  ${KV_IMGUI_DIR}/imgui.cpp
  ${KV_IMGUI_DIR}/imgui_draw.cpp
  ${KV_IMGUI_DIR}/imgui_tables.cpp
  ${KV_IMGUI_DIR}/imgui_widgets.cpp
  ${KV_IMGUI_DIR}/imgui_demo.cpp
  ${KV_IMGUI_DIR}/backends/imgui_impl_sdl2.cpp)
target_include_directories(kv_imgui SYSTEM BEFORE PUBLIC ${KV_IMGUI_DIR} ${KV_IMGUI_DIR}/backends)
# Our configuration: one current context for the process, with scopes in which a thread sets up a
# context of its own (platform/imgui/). Every target that includes imgui.h links kv_imgui and so
# sees the same definition.
target_compile_definitions(kv_imgui PUBLIC IMGUI_USER_CONFIG="platform/imgui/imgui_config.h")
target_include_directories(kv_imgui PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(kv_imgui PUBLIC SDL2::SDL2 kv_imgui_context)
target_compile_options(kv_imgui PRIVATE -w)
