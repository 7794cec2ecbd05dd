// _headless_ui_probe: reads the Dear ImGui context of a kinevo._studio.headless_ui.HeadlessUi by
// its address (get_context), for tests. This module has its own copy of Dear ImGui, so it only
// reads and writes the context's fields and never makes the context current.
#include <imgui.h>
#include <imgui_internal.h>
#include <pybind11/pybind11.h>

#include <cfloat>
#include <cstdint>
#include <string>

namespace py = pybind11;

namespace {

ImGuiContext& ContextAt(uintptr_t address) {
  if (address == 0) throw py::value_error("no context");
  return *reinterpret_cast<ImGuiContext*>(address);
}

// One event as a tuple: ("key", name, down, analog), ("button", index, down), ("wheel", x, y),
// ("mouse", x, y) or ("mouse_gone",), ("char", code point).
py::tuple Describe(const ImGuiInputEvent& e) {
  switch (e.Type) {
    case ImGuiInputEventType_Key:
      return py::make_tuple("key", std::string(ImGui::GetKeyName(e.Key.Key)), e.Key.Down,
                            e.Key.AnalogValue);
    case ImGuiInputEventType_MouseButton:
      return py::make_tuple("button", e.MouseButton.Button, e.MouseButton.Down);
    case ImGuiInputEventType_MouseWheel:
      return py::make_tuple("wheel", e.MouseWheel.WheelX, e.MouseWheel.WheelY);
    case ImGuiInputEventType_MousePos:
      if (e.MousePos.PosX == -FLT_MAX && e.MousePos.PosY == -FLT_MAX) {
        return py::make_tuple("mouse_gone");
      }
      return py::make_tuple("mouse", e.MousePos.PosX, e.MousePos.PosY);
    case ImGuiInputEventType_Text:
      return py::make_tuple("char", e.Text.Char);
    default:
      return py::make_tuple("other", static_cast<int>(e.Type));
  }
}

}  // namespace

PYBIND11_MODULE(_headless_ui_probe, m) {
  m.def(
      "set_trickle",
      [](uintptr_t context, bool on) { ContextAt(context).IO.ConfigInputTrickleEventQueue = on; },
      "Whether input events are spread over frames (Dear ImGui's default) or all applied in the "
      "frame that receives them.");
  m.def(
      "frame_events",
      [](uintptr_t context) {
        py::list events;
        for (const ImGuiInputEvent& e : ContextAt(context).InputEventsTrail) {
          events.append(Describe(e));
        }
        return events;
      },
      "The input events that the context's last NewFrame applied, in order.");
  m.def(
      "io_state",
      [](uintptr_t context) {
        const ImGuiIO& io = ContextAt(context).IO;
        py::dict state;
        state["display_size"] = py::make_tuple(io.DisplaySize.x, io.DisplaySize.y);
        state["framebuffer_scale"] =
            py::make_tuple(io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
        state["mac"] = io.ConfigMacOSXBehaviors;
        state["delta_time"] = io.DeltaTime;
        state["font_count"] = io.Fonts->Fonts.Size;
        return state;
      },
      "A few fields of the context's ImGuiIO.");
}
