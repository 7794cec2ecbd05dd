// kinevo._studio.window: the Studio's SDL2 window.
#include <imgui.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include <kinevo/python/interpreter_lock.h>

#include "platform/plot/plot.h"
#include "python/studio/submodules.h"
#include "studio/ux/assets.h"
#include "studio/ux/studio_window.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

using kinevo::studio::Window;

// The window goes with the interpreter lock released: its teardown shuts SDL down.
struct WindowDeleter {
  void operator()(Window* window) const {
    WithoutGil([&] { delete window; });
  }
};
using WindowHolder = std::unique_ptr<Window, WindowDeleter>;

// SDL's window and its GL context take one thread at a time: a call of a window while another
// thread is inside one (NewFrame and Present run without the interpreter lock) is refused.
class WindowInUse {
 public:
  explicit WindowInUse(const Window& window) : window_(&window) {
    std::lock_guard lock(Mutex());
    if (!Windows().insert(window_).second) {
      throw std::runtime_error(
          "The window is in use by another thread; use a window from one thread at a time.");
    }
  }
  ~WindowInUse() {
    std::lock_guard lock(Mutex());
    Windows().erase(window_);
  }
  WindowInUse(const WindowInUse&) = delete;
  WindowInUse& operator=(const WindowInUse&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::unordered_set<const Window*>& Windows() {
    static std::unordered_set<const Window*> windows;
    return windows;
  }
  const Window* window_;
};

// A method of the window, called only while no other thread is inside one.
template <typename Result, typename... Args>
auto OneThreadAtATime(Result (Window::*method)(Args...) const) {
  return [method](const Window& window, Args... args) {
    WindowInUse use(window);
    return (window.*method)(args...);
  };
}
template <typename Result, typename... Args>
auto OneThreadAtATime(Result (Window::*method)(Args...)) {
  return [method](Window& window, Args... args) {
    WindowInUse use(window);
    return (window.*method)(args...);
  };
}

constexpr const char* kRemoteDisplay = ":20";

bool IsCrd() {
  const char* display = std::getenv("DISPLAY");
  return display && std::strcmp(display, kRemoteDisplay) == 0;
}

Window* MakeWindow(const std::string& title, int32_t width, int32_t height,
                   const std::string& mode_name) {
  return WithoutGil([&] {
    kinevo::studio::RegisterAssetProvider();
    kinevo::studio::WindowConfig config;
    config.graphics_mode =
        kinevo::studio::ParseGraphicsMode(mode_name, kinevo::studio::GraphicsMode::OPENGL);
    config.load_fonts = true;
    return new Window(title, width, height, config);
  });
}

void Present(Window& window, const std::optional<py::buffer>& pixels) {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  std::optional<py::buffer_info> info;
  if (pixels) {
    info.emplace(pixels->request());  // read-only, strided, with format
    if (!PyBuffer_IsContiguous(info->view(), 'C')) {
      throw py::value_error("Buffer must be C-contiguous.");
    }
    bytes = static_cast<const uint8_t*>(info->ptr);
    size = static_cast<size_t>(info->itemsize) * static_cast<size_t>(info->size);
  }
  WindowInUse use(window);
  WithoutGil([&] {
    window.EndFrame();
    window.Present(bytes, size);
  });
}

}  // namespace

void InitWindowSubmodule(py::module_& m) {
  // The engine serves "font:" and "filament:" resources from the asset folder beside this module
  // (skipped when a provider for "font:" is already registered).
  kinevo::studio::RegisterAssetProvider();

  m.def("IsCrd", &IsCrd);
  m.def("IsCuda", [] { return false; });
  m.def("GetImGuiContext", [] {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(ImGui::GetCurrentContext()));
  });
  m.def("GetImPlotContext", [] {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(ImPlot::GetCurrentContext()));
  });

  py::class_<Window, WindowHolder>(m, "Window")
      .def(py::init(&MakeWindow))
      .def("NewFrame",
           [](Window& window) {
             WindowInUse use(window);
             return WithoutGil([&] { return !window.NewFrame(); });
           })
      .def("Present", &Present, py::arg_v("pixels", py::none(), "None"))
      .def("GetWidth", OneThreadAtATime(&Window::width))
      .def("GetHeight", OneThreadAtATime(&Window::height))
      .def("GetScale", OneThreadAtATime(&Window::scale))
      .def("GetDropFile", OneThreadAtATime(&Window::TakeDropFile))
      .def("GetGraphicsMode",
           [](const Window& window) {
             WindowInUse use(window);
             return static_cast<uint32_t>(window.graphics_mode());
           })
      .def("GetNativeWindowHandle", OneThreadAtATime(&Window::native_handle));
}

}  // namespace kinevo::python
