// Records of the Studio's live contexts, and unwinding a frame left half drawn.
#include "studio/ux/ui_contexts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/imgui/imgui_thread_context.h"
#include "platform/plot/plot.h"
#include "platform/plot/plot_internal.h"
#include "studio/ux/dock_frame.h"

namespace kinevo::studio {
namespace {

// What the Dear ImGui hooks of a context record about its frames.
struct FrameState {
  std::thread::id thread;  // the thread that began the frame
  bool in_frame = false;
  int users = 0;  // ContextUse objects holding the context
};

struct Registry {
  std::mutex mutex;
  std::condition_variable released;  // a ContextUse ended
  std::unordered_map<uintptr_t, FrameState> imgui;
  std::unordered_set<uintptr_t> plot;
};

Registry& Contexts() {
  static Registry* registry = new Registry;  // used until exit
  return *registry;
}

uintptr_t Address(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// A frame begins: it waits for the work that holds the context, then belongs to this thread.
void OnNewFrame(ImGuiContext* context, ImGuiContextHook*) {
  Registry& registry = Contexts();
  std::unique_lock<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(Address(context));
  if (found == registry.imgui.end()) return;
  registry.released.wait(lock, [&] { return found->second.users == 0; });
  found->second.thread = std::this_thread::get_id();
  found->second.in_frame = true;
}

void OnEndFrame(ImGuiContext* context, ImGuiContextHook*) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(Address(context));
  if (found != registry.imgui.end()) found->second.in_frame = false;
}

void AddHook(ImGuiContext* context, ImGuiContextHookType type, ImGuiContextHookCallback callback) {
  ImGuiContextHook hook;
  hook.Type = type;
  hook.Callback = callback;
  ImGui::AddContextHook(context, &hook);
}

}  // namespace

ImGuiContext* CreateStudioImGuiContext() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGui::GetIO().IniFilename = nullptr;
  InstallDockLayoutSettings(context);
  ImGui::SetCurrentContext(previous ? previous : context);
  AddHook(context, ImGuiContextHookType_NewFramePre, &OnNewFrame);
  AddHook(context, ImGuiContextHookType_EndFramePost, &OnEndFrame);
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.imgui.emplace(Address(context), FrameState());
  return context;
}

void DestroyStudioImGuiContext(ImGuiContext* context) {
  if (!context) return;
  {
    Registry& registry = Contexts();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.imgui.erase(Address(context)) == 0) return;
  }
  // Threads that made it current, other than this one, must not keep a dangling context.
  ForgetImGuiContextOnEveryThread(context);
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
  if (address != 0 && !IsStudioImGuiContext(address)) return false;
  ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(address));
  return true;
}

bool SetCurrentPlotContext(uintptr_t address) {
  if (address != 0 && !IsStudioPlotContext(address)) return false;
  ImPlot::SetCurrentContext(reinterpret_cast<ImPlotContext*>(address));
  return true;
}

FrameThread CurrentFrameThread() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context) return FrameThread::NO_CONTEXT;
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(Address(context));
  if (found == registry.imgui.end()) {
    return context->WithinFrameScope ? FrameThread::THIS_THREAD : FrameThread::NO_FRAME;
  }
  if (!found->second.in_frame) return FrameThread::NO_FRAME;
  return found->second.thread == std::this_thread::get_id() ? FrameThread::THIS_THREAD
                                                            : FrameThread::OTHER_THREAD;
}

ContextUse::ContextUse() : context_(Address(ImGui::GetCurrentContext())) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(context_);
  if (found == registry.imgui.end()) {
    held_ = true;  // no context, or not one of ours: nothing to hold
    context_ = 0;
    return;
  }
  FrameState& state = found->second;
  if (state.in_frame && state.thread != std::this_thread::get_id()) return;
  ++state.users;
  held_ = true;
}

ContextUse::~ContextUse() {
  if (!held_ || context_ == 0) return;
  Registry& registry = Contexts();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.imgui.find(context_);
    if (found != registry.imgui.end()) --found->second.users;
  }
  registry.released.notify_all();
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
