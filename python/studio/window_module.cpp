// kinevo._studio.window: the Studio's SDL2 window.
#include <imgui.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <kinevo/python/interpreter_lock.h>

#include "platform/plot/plot.h"
#include "platform/process/exit_wait.h"
#include "platform/process/fork_handlers.h"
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
// Never destroyed (its destructor does nothing): windows may go at exit.
constinit std::mutex windows_mutex;
std::mutex& WindowsMutex() {
  return windows_mutex;
}
thread_local constinit bool has_windows_turn = false;
// Windows dropped on this thread while it has the turn (by Python code that a window call ran:
// a hook, a log handler, a garbage collection): they go as the turn ends.
thread_local std::vector<Window*> dropped_during_turn;

constexpr const char* kWindowCallInProgress =
    "A window call of this thread is in progress (the Python code it runs called back): windows "
    "are made, start frames and are presented only between such calls.";

// The Python code that a window call runs may call back into a window on the same thread: the
// turn is not taken twice (the lock is not recursive, and SDL's video is in the middle of the
// outer call), so such a call is refused, and a drop is left to the end of the outer call.
class WindowsTurnScope {
 public:
  WindowsTurnScope() {
    if (has_windows_turn) throw std::runtime_error(kWindowCallInProgress);
    lock_ = std::unique_lock<std::mutex>(WindowsMutex());
    has_windows_turn = true;
  }
  ~WindowsTurnScope() {
    // Still on the turn: what these teardowns run may drop further windows, which join the list.
    while (!dropped_during_turn.empty()) {
      Window* window = dropped_during_turn.back();
      dropped_during_turn.pop_back();
      delete window;
    }
    has_windows_turn = false;
  }
  WindowsTurnScope(const WindowsTurnScope&) = delete;
  WindowsTurnScope& operator=(const WindowsTurnScope&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// In a child made by fork(), the turn of a thread of the parent (which the child does not have)
// is given back: the child's own window calls would wait for it forever. The forking thread's own
// turn (a fork from a hook inside a window call) stays its own until that call ends.
void GiveBackParentsWindowsTurn() {
  if (!has_windows_turn) new (&windows_mutex) std::mutex;
}

WindowsTurnScope WindowsTurn() {
  return WindowsTurnScope();
}

// Deletes a window on the windows' turn; on a thread that has the turn already, as that turn ends.
void DeleteOnWindowsTurn(Window* window) {
  if (has_windows_turn) {
    try {
      dropped_during_turn.push_back(window);
    } catch (...) {
      // No memory to keep it for later: the window is left to the process's end, which is
      // better than waiting here for the turn this thread holds.
    }
    return;
  }
  auto turn = WindowsTurn();
  delete window;
}

// At exit the process's libraries are unloaded (libX11 frees its locks): a daemon thread still
// making, showing or dropping a window then crashed inside X. The exiting thread takes the turn
// for good once the current holder is done, so no window call enters SDL afterwards (a thread that
// exits from inside a window call, through the engine's exit mode, already has it). It waits
// within the exit's one deadline: a holder still inside its call by then (a hook of that call
// asleep in native code) keeps the turn, and the process ends beside it.
void HoldWindowsTurnAtExit() {
  if (has_windows_turn) return;
  while (!WindowsMutex().try_lock()) {  // never unlocked once taken
    if (ExitTimeLeftNs() == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The window goes on the windows' turn, waited for without the interpreter lock, once no other
// thread is inside a call that uses its Dear ImGui context (a panel drawing into its frame): the
// last such call takes it down as it leaves. On a thread that has the turn, inside a window call,
// it goes as that call ends. The deleter runs inside the holder's destructor, where a daemon
// thread that the exiting interpreter ends when it asks for the lock back cannot be unwound:
// WithoutGilInDestructor parks it instead.
struct WindowDeleter {
  void operator()(Window* window) const noexcept {
    DropInterface(window->imgui_context(), [window] { DeleteOnWindowsTurn(window); });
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

ForkHandlers WindowsTurnForkHandlers() {
  return {nullptr, nullptr, &GiveBackParentsWindowsTurn};
}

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
