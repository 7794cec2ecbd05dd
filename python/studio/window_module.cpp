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
#include <string>

#include <kinevo/python/interpreter_lock.h>

#include "platform/plot/plot.h"
#include "python/studio/interface_drop.h"
#include "python/studio/submodules.h"
#include "studio/ux/assets.h"
#include "studio/ux/studio_window.h"
#include "studio/ux/ui_contexts.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

using kinevo::studio::Window;

// SDL's video (every window, its GL context and the display connection they share) takes one
// thread at a time: the calls that enter it (making, NewFrame, Present, dropping) take turns on
// this lock, always without the interpreter lock. The engine code they run may call Python (a log
// handler, the warning hook), which needs the interpreter lock: a thread that waited here holding
// it would never get its turn. The getters do not enter SDL and take no turn: they read fields.
std::mutex& WindowsMutex() {
  static auto* windows = new std::mutex;  // never destroyed: windows may go at exit
  return *windows;
}
thread_local bool has_windows_turn = false;

class WindowsTurnScope {
 public:
  WindowsTurnScope() : lock_(WindowsMutex()) { has_windows_turn = true; }
  ~WindowsTurnScope() { has_windows_turn = false; }
  WindowsTurnScope(const WindowsTurnScope&) = delete;
  WindowsTurnScope& operator=(const WindowsTurnScope&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

WindowsTurnScope WindowsTurn() {
  return WindowsTurnScope();
}

// At exit the process's libraries are unloaded (libX11 frees its locks): a daemon thread still
// making, showing or dropping a window then crashed inside X. The exiting thread takes the turn
// for good once the current holder is done, so no window call enters SDL afterwards (a thread that
// exits from inside a window call, through the engine's exit mode, already has it).
void HoldWindowsTurnAtExit() {
  if (!has_windows_turn) WindowsMutex().lock();  // never unlocked
}

// The window goes on the windows' turn, waited for without the interpreter lock, once no other
// thread is inside a call that uses its Dear ImGui context (a panel drawing into its frame): the
// last such call takes it down as it leaves. The deleter runs inside the holder's destructor,
// where a daemon thread that the exiting interpreter ends when it asks for the lock back cannot be
// unwound: WithoutGilInDestructor parks it instead.
struct WindowDeleter {
  void operator()(Window* window) const noexcept {
    DropInterface(window->imgui_context(), [window] {
      auto turn = WindowsTurn();
      delete window;
    });
  }
};
using WindowHolder = std::unique_ptr<Window, WindowDeleter>;

constexpr const char* kRemoteDisplay = ":20";

bool IsCrd() {
  const char* display = std::getenv("DISPLAY");
  return display && std::strcmp(display, kRemoteDisplay) == 0;
}

Window* MakeWindow(const std::string& title, int32_t width, int32_t height,
                   const std::string& mode_name) {
  return WithoutGil([&] {
    auto turn = WindowsTurn();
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
  WithoutGil([&] {
    auto turn = WindowsTurn();
    window.EndFrame();
    window.Present(bytes, size);
  });
}

}  // namespace

void InitWindowSubmodule(py::module_& m) {
  // The engine serves "font:" and "filament:" resources from the asset folder beside this module
  // (skipped when a provider for "font:" is already registered).
  kinevo::studio::RegisterAssetProvider();
  std::atexit(&HoldWindowsTurnAtExit);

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
             // A frame start refused beside another thread's frame waits for it to end, out of
             // the windows' turn (a window's frame ends through Present, which needs the turn).
             return WithoutGil([&] {
               return kinevo::studio::FrameStart::Waiting([&] {
                 auto turn = WindowsTurn();
                 return !window.NewFrame();
               });
             });
           })
      .def("Present", &Present, py::arg_v("pixels", py::none(), "None"))
      .def("GetWidth", &Window::width)
      .def("GetHeight", &Window::height)
      .def("GetScale", &Window::scale)
      .def("GetDropFile", &Window::TakeDropFile)
      .def("GetGraphicsMode",
           [](const Window& window) { return static_cast<uint32_t>(window.graphics_mode()); })
      .def("GetNativeWindowHandle", &Window::native_handle);
}

}  // namespace kinevo::python
