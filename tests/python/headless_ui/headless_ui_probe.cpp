// _headless_ui_probe: reads the Dear ImGui context of a kinevo._studio.headless_ui.HeadlessUi by
// its address (get_context), for tests. This module has its own copy of Dear ImGui (the same
// version): the readers only read the context's fields; the drawing helpers make the context
// current in this copy for the length of one call, between the interface's new_frame and
// end_frame, as Dear ImGui allows for contexts shared across modules.
#include <imgui.h>
#include <imgui_internal.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Makes the context current in this module's copy of Dear ImGui for one drawing call.
class Drawing {
 public:
  explicit Drawing(uintptr_t address) : previous_(ImGui::GetCurrentContext()) {
    ImGuiContext& context = ContextAt(address);
    if (!context.WithinFrameScope) throw py::value_error("no frame in progress");
    ImGui::SetCurrentContext(&context);
  }
  ~Drawing() { ImGui::SetCurrentContext(previous_); }

 private:
  ImGuiContext* previous_;
};

py::bytes Bytes(const void* data, size_t size) {
  return py::bytes(static_cast<const char*>(data), size);
}

// The main viewport's draw data as Dear ImGui rendered it, list by list.
py::dict DrawDataOf(uintptr_t address) {
  ImGuiContext& g = ContextAt(address);
  py::dict out;
  const ImDrawData* data =
      g.Viewports.Size ? g.Viewports[0]->DrawDataP.Valid ? &g.Viewports[0]->DrawDataP : nullptr
                       : nullptr;
  out["valid"] = data != nullptr;
  py::list lists;
  if (data) {
    out["display"] = py::make_tuple(data->DisplayPos.x, data->DisplayPos.y, data->DisplaySize.x,
                                    data->DisplaySize.y);
    for (const ImDrawList* list : data->CmdLists) {
      if (!list) continue;
      py::dict d;
      d["name"] = list->_OwnerName ? py::object(py::bytes(list->_OwnerName)) : py::none();
      d["vtx"] = Bytes(list->VtxBuffer.Data, list->VtxBuffer.Size * sizeof(ImDrawVert));
      d["idx"] = Bytes(list->IdxBuffer.Data, list->IdxBuffer.Size * sizeof(ImDrawIdx));
      py::list cmds;
      for (const ImDrawCmd& c : list->CmdBuffer) {
        py::dict cmd;
        cmd["callback"] = c.UserCallback != nullptr;
        cmd["texture_object"] = c.TexRef._TexData != nullptr;
        cmd["texture_id"] =
            static_cast<uint64_t>(c.TexRef._TexData ? c.TexRef._TexData->TexID : c.TexRef._TexID);
        cmd["vtx_offset"] = c.VtxOffset;
        cmd["idx_offset"] = c.IdxOffset;
        cmd["elem_count"] = c.ElemCount;
        cmd["clip"] = py::make_tuple(c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w);
        cmds.append(cmd);
      }
      d["cmds"] = cmds;
      lists.append(d);
    }
  }
  out["lists"] = lists;
  return out;
}

// The text each draw list of the main viewport's last draw data shows: the code points of the
// glyph quads it holds, in the order drawn (blanks draw nothing and are left out). A glyph quad is
// four vertices whose texture coordinates are a visible glyph's corners, as Dear ImGui adds them.
py::dict DrawnTextsOf(uintptr_t address) {
  ImGuiContext& g = ContextAt(address);
  std::map<std::pair<float, float>, std::vector<const ImFontGlyph*>> glyphs;  // by (U0, V0)
  const ImFontAtlasBuilder* builder = g.IO.Fonts ? g.IO.Fonts->Builder : nullptr;
  for (int i = 0; builder && i < builder->BakedPool.Size; ++i) {
    for (const ImFontGlyph& glyph : builder->BakedPool[i].Glyphs) {
      if (glyph.Visible) glyphs[{glyph.U0, glyph.V0}].push_back(&glyph);
    }
  }
  auto glyph_at = [&](const ImDrawVert* v) -> const ImFontGlyph* {
    auto found = glyphs.find({v[0].uv.x, v[0].uv.y});
    if (found == glyphs.end()) return nullptr;
    for (const ImFontGlyph* glyph : found->second) {
      if (v[1].uv.x == glyph->U1 && v[1].uv.y == glyph->V0 && v[2].uv.x == glyph->U1 &&
          v[2].uv.y == glyph->V1 && v[3].uv.x == glyph->U0 && v[3].uv.y == glyph->V1) {
        return glyph;
      }
    }
    return nullptr;
  };
  py::dict out;
  const ImDrawData* data =
      g.Viewports.Size && g.Viewports[0]->DrawDataP.Valid ? &g.Viewports[0]->DrawDataP : nullptr;
  for (const ImDrawList* list : data ? data->CmdLists : ImVector<ImDrawList*>()) {
    if (!list || !list->_OwnerName) continue;
    std::u32string text;
    const ImDrawVert* vtx = list->VtxBuffer.Data;
    for (int i = 0; i + 4 <= list->VtxBuffer.Size;) {
      if (const ImFontGlyph* glyph = glyph_at(vtx + i)) {
        text.push_back(static_cast<char32_t>(glyph->Codepoint));
        i += 4;
      } else {
        ++i;
      }
    }
    out[py::str(list->_OwnerName)] = py::cast(text);
  }
  return out;
}

// A busy window: text lines, a button, a slider and a table of `rows` rows.
void DrawPanel(const std::string& name, float x, float y, int lines, int rows, int frame) {
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(360, 300), ImGuiCond_Always);
  ImGui::Begin(name.c_str());
  for (int i = 0; i < lines; ++i) ImGui::Text("%s line %d", name.c_str(), i);
  ImGui::Button("Press");
  static float value = 0.5f;
  ImGui::SliderFloat("value", &value, 0.0f, 1.0f);
  if (rows > 0 && ImGui::BeginTable("table", 3, ImGuiTableFlags_Borders)) {
    for (int r = 0; r < rows; ++r) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("row %d", r);
      ImGui::TableNextColumn();
      ImGui::Text("%d", r * frame);
      ImGui::TableNextColumn();
      ImGui::Text("%.3f", r * 0.25);
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

// Whether a pause_at_frame_end hook is pausing its frame now.
std::atomic<bool> g_frame_end_paused{false};

// A one-shot EndFramePost hook that holds the frame for the milliseconds in its user data: Dear
// ImGui has listed the frame's textures, and frame building has not yet answered them.
void PauseAtFrameEnd(ImGuiContext* context, ImGuiContextHook* hook) {
  const auto ms = static_cast<int>(reinterpret_cast<intptr_t>(hook->UserData));
  g_frame_end_paused = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  g_frame_end_paused = false;
  ImGui::RemoveContextHook(context, hook->HookId);
}

}  // namespace

PYBIND11_MODULE(_headless_ui_probe, m) {
  m.def(
      "pause_at_frame_end",
      [](uintptr_t context, int milliseconds) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_EndFramePost;
        hook.Callback = &PauseAtFrameEnd;
        hook.UserData = reinterpret_cast<void*>(static_cast<intptr_t>(milliseconds));
        ImGui::AddContextHook(&ContextAt(context), &hook);
      },
      "Holds the context's next frame at its end for `milliseconds`, once.");
  m.def(
      "frame_end_paused", [] { return g_frame_end_paused.load(); },
      "Whether a frame is held by pause_at_frame_end now.");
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
  m.def("draw_data", &DrawDataOf,
        "The draw data of the context's main viewport after its last render: a dict with "
        "'valid', 'display' (x, y, w, h) and 'lists' (name, vtx and idx bytes, cmds).");
  m.def("drawn_texts", &DrawnTextsOf,
        "The text that each named draw list of the context's last render shows, as a dict of "
        "str: its glyphs' code points in the order drawn, without blanks.");
  m.def(
      "draw_panel",
      [](uintptr_t context, const std::string& name, float x, float y, int lines, int rows,
         int frame) {
        Drawing drawing(context);
        DrawPanel(name, x, y, lines, rows, frame);
      },
      "Draws a window with text lines, a button, a slider and a table.");
  m.def(
      "draw_image",
      [](uintptr_t context, const std::string& window, uint64_t texture_id, float w, float h) {
        Drawing drawing(context);
        ImGui::Begin(window.c_str());
        ImGui::Image(ImTextureRef(static_cast<ImTextureID>(texture_id)), ImVec2(w, h));
        ImGui::End();
      },
      "Draws an image widget with a bare texture id in a window.");
  m.def(
      "draw_callback",
      [](uintptr_t context, const std::string& window) {
        Drawing drawing(context);
        ImGui::Begin(window.c_str());
        ImGui::Text("before");
        ImGui::GetWindowDrawList()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        ImGui::Text("after");
        ImGui::End();
      },
      "Draws a window whose draw list holds a user-callback command between two texts.");
  m.def(
      "draw_rects",
      [](uintptr_t context, const std::string& window, int count) {
        Drawing drawing(context);
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(400, 400), ImGuiCond_Always);
        ImGui::Begin(window.c_str());
        ImDrawList* list = ImGui::GetWindowDrawList();
        for (int i = 0; i < count; ++i) {
          const float x = static_cast<float>(i % 300);
          const float y = static_cast<float>((i / 300) % 300);
          list->AddRectFilled(ImVec2(x, y), ImVec2(x + 1.5f, y + 1.5f),
                              IM_COL32(i & 255, (i >> 8) & 255, 128, 255));
        }
        ImGui::End();
      },
      "Draws `count` small filled rectangles (4 vertices each) into one window.");
  m.def(
      "set_clipboard",
      [](uintptr_t context, const py::bytes& text) {
        Drawing drawing(context);
        const std::string value = text;
        ImGui::SetClipboardText(value.c_str());
      },
      "Sets Dear ImGui's clipboard text (bytes, no NUL inside) during a frame.");
  m.def(
      "textures",
      [](uintptr_t address) {
        py::list out;
        for (const ImTextureData* t : ContextAt(address).PlatformIO.Textures) {
          py::dict d;
          d["texture_id"] = static_cast<uint64_t>(t->TexID);
          d["status"] = static_cast<int>(t->Status);
          d["size"] = py::make_tuple(t->Width, t->Height);
          d["bpp"] = t->BytesPerPixel;
          d["pixels"] =
              t->Pixels
                  ? Bytes(t->Pixels, static_cast<size_t>(t->Width) * t->Height * t->BytesPerPixel)
                  : py::bytes();
          out.append(d);
        }
        return out;
      },
      "The context's texture list: id, status, size, bytes per pixel and pixels of each.");
}
