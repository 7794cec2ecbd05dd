// Records of the Studio's live contexts, and unwinding a frame left half drawn.
#include "studio/ux/ui_contexts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <mutex>
#include <unordered_set>

#include "platform/plot/plot.h"
#include "platform/plot/plot_internal.h"
#include "studio/ux/dock_frame.h"

namespace kinevo::studio {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<uintptr_t> imgui;
  std::unordered_set<uintptr_t> plot;
};

Registry& Contexts() {
  static Registry* registry = new Registry;  // used until exit
  return *registry;
}

uintptr_t Address(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

ImGuiContext* CreateStudioImGuiContext() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGui::GetIO().IniFilename = nullptr;
  InstallDockLayoutSettings(context);
  ImGui::SetCurrentContext(previous ? previous : context);
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.imgui.insert(Address(context));
  return context;
}

void DestroyStudioImGuiContext(ImGuiContext* context) {
  if (!context) return;
  {
    Registry& registry = Contexts();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.imgui.erase(Address(context)) == 0) return;
  }
  ImGui::DestroyContext(context);
}

ImPlotContext* CreateStudioPlotContext() {
  ImPlotContext* context = ImPlot::CreateContext();
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.plot.insert(Address(context));
  return context;
}

void DestroyStudioPlotContext(ImPlotContext* context) {
  if (!context) return;
  {
    Registry& registry = Contexts();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.plot.erase(Address(context)) == 0) return;
  }
  ImPlot::DestroyContext(context);
}

bool IsStudioImGuiContext(uintptr_t address) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.imgui.count(address) != 0;
}

bool IsStudioPlotContext(uintptr_t address) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.plot.count(address) != 0;
}

bool SetCurrentImGuiContext(uintptr_t address) {
  if (!IsStudioImGuiContext(address)) return false;
  ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(address));
  return true;
}

bool SetCurrentPlotContext(uintptr_t address) {
  if (!IsStudioPlotContext(address)) return false;
  ImPlot::SetCurrentContext(reinterpret_cast<ImPlotContext*>(address));
  return true;
}

bool UnwindImGuiFrame() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context || !context->WithinFrameScope) return false;

  ImGuiIO& io = ImGui::GetIO();
  const bool enable_assert = io.ConfigErrorRecoveryEnableAssert;
  const bool enable_log = io.ConfigErrorRecoveryEnableDebugLog;
  const bool enable_tooltip = io.ConfigErrorRecoveryEnableTooltip;
  io.ConfigErrorRecoveryEnableAssert = false;
  io.ConfigErrorRecoveryEnableDebugLog = false;
  io.ConfigErrorRecoveryEnableTooltip = false;
  ImGui::ErrorRecoveryTryToRecoverState(&context->StackSizesInNewFrame);
  io.ConfigErrorRecoveryEnableAssert = enable_assert;
  io.ConfigErrorRecoveryEnableDebugLog = enable_log;
  io.ConfigErrorRecoveryEnableTooltip = enable_tooltip;

  if (ImPlot::GetCurrentContext()) ImPlot::AbandonOpenPlot();
  return true;
}

}  // namespace kinevo::studio
