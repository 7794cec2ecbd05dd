// Records of the Studio's live contexts and of their frames, the checked changes of the current
// contexts, and unwinding a frame left half drawn.
#include "studio/ux/ui_contexts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/imgui/imgui_current_context.h"
#include "platform/plot/plot.h"
#include "platform/plot/plot_internal.h"
#include "platform/process/fork_handlers.h"
#include "platform/process/never_destroyed.h"
#include "studio/ux/dock_frame.h"
#include "studio/ux/studio_fonts.h"

namespace kinevo::studio {
namespace {

constexpr const char* kFrameOfAnotherThread =
    "Another thread's Dear ImGui frame is in progress: frames start and the current contexts "
    "change only on that thread until its frame ends.";
constexpr const char* kNoCurrentContext = "No current Dear ImGui context.";
constexpr const char* kFrameBeingDrawn =
    "The Dear ImGui frame is being drawn or its context is in use: frames start and end, and the "
    "current contexts change, only between such calls.";

// What the Dear ImGui hooks of a context and the frame starts record about its frames.
struct FrameState {
  std::thread::id thread;  // the thread of the frame; none once that thread has ended
  bool in_frame = false;   // between NewFrame and EndFrame
  bool held = false;       // a FrameStart of `thread` before its NewFrame, or a FrameEnd after
                           // its EndFrame
  int users = 0;           // ContextUse objects holding the context
  int drawing = 0;         // FrameDrawing scopes of `thread` inside its frame
  // Taken out of use by its owner's drop (RetireStudioImGuiContext); `teardown` is left to the
  // last call inside it.
  bool retired = false;
  std::function<void()> teardown;

  bool InProgressOn(std::thread::id other) const { return (in_frame || held) && thread == other; }
  // Whether a call is inside the context: a drawing call, a ContextUse, a frame start, end or
  // hand-over.
  bool InUse() const { return drawing > 0 || users > 0 || held; }
};

struct Registry {
  std::mutex mutex;
  std::condition_variable released;     // a ContextUse ended
  std::condition_variable frame_ended;  // a frame ended or stopped being held, or a context went
  std::unordered_map<uintptr_t, FrameState> imgui;
  std::unordered_set<uintptr_t> plot;
};

// Made as the library loads; used until exit.
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<Registry> contexts_registry;

Registry& Contexts() {
  return *contexts_registry;
}

uintptr_t Address(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// Whether a frame of a thread other than the calling one is in progress, leaving out the context
// at `except` when given. Needs the mutex.
bool FrameOfAnotherThreadInProgress(const Registry& registry, uintptr_t except = 0) {
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& [address, state] : registry.imgui) {
    if (address != except && (state.in_frame || state.held) && state.thread != self &&
        state.thread != std::thread::id()) {
      return true;
    }
  }
  return false;
}

// The teardown of a retired context that no call is inside any more, taken out of its record, for
// the leaving call to run once it has let go of the mutex; empty otherwise. Needs the mutex.
std::function<void()> TeardownIfLast(FrameState& state) {
  if (!state.retired || state.InUse()) return {};
  return std::exchange(state.teardown, {});
}

// Runs a teardown taken by TeardownIfLast, without the mutex.
void RunTeardown(std::function<void()>& teardown) {
  if (teardown) teardown();
}

// Whether a drawing call is inside a frame (on any thread). Needs the mutex.
bool DrawingInProgress(const Registry& registry) {
  for (const auto& [address, state] : registry.imgui) {
    if (state.drawing > 0) return true;
  }
  return false;
}

// The calls that hold a context (drawing calls, frame starts, ends and hand-overs, ContextUse
// scopes) that the calling thread is inside. Python code that such a call runs (a warning hook, a
// log handler) may call back on this thread: a frame started or ended there, or a change of the
// current contexts, would pull the context from under the call (a ContextUse pins its context on
// this thread, so Dear ImGui would run the new frame in that one), and a frame start would wait for
// a ContextUse of this very thread to end.
thread_local constinit int context_calls_here = 0;

// The innermost ContextUse of the calling thread that holds a context; each links to the one it
// is inside.
thread_local constinit const ContextUse* innermost_use = nullptr;

// Whether the calling thread is inside a call that holds a context (counted above), or a drawing
// call is inside a frame on any thread. Needs the mutex.
bool ContextCallInProgress(const Registry& registry) {
  return context_calls_here > 0 || DrawingInProgress(registry);
}

// A thread that ended leaves its frames to no thread: the next frame start, from any thread,
// closes them. Made on a thread's first frame; the records outlive every thread.
class FrameThreadEnd {
 public:
  ~FrameThreadEnd() {
    Registry& registry = Contexts();
    const std::thread::id self = std::this_thread::get_id();
    {
      std::lock_guard<std::mutex> lock(registry.mutex);
      for (auto& [address, state] : registry.imgui) {
        if (state.thread != self) continue;
        state.thread = std::thread::id();
        state.held = false;
      }
    }
    registry.frame_ended.notify_all();
  }
};

void WatchThreadEnd() {
  thread_local FrameThreadEnd watch;
  (void)watch;
}

// Held across fork(): a thread changing the records meanwhile cannot leave the child's copy
// locked or half changed. No thread waits for anything while it holds the mutex.
void LockContextsForFork() {
  contexts_registry->mutex.lock();
}

void UnlockContextsAfterFork() {
  contexts_registry->mutex.unlock();
}

// The child has only the forking thread: the frames, frame starts and ends and drawing calls of
// the parent's other threads are left to no thread, as when a thread ends, and only the forking
// thread's own ContextUse scopes still hold their contexts. Nothing waits on the conditions.
void ForgetParentsThreadsInChild() {
  Registry& registry = *contexts_registry;
  const std::thread::id self = std::this_thread::get_id();
  for (auto& [address, state] : registry.imgui) {
    state.users = ContextUse::HeldHere(address);
    if (state.thread == self) continue;
    state.thread = std::thread::id();
    state.held = false;
    state.drawing = 0;  // drawing calls run on the frame's thread only
  }
  new (&registry.released) std::condition_variable;
  new (&registry.frame_ended) std::condition_variable;
  registry.mutex.unlock();
}

// A frame begins: it waits for the work that holds the context, then belongs to this thread.
void OnNewFrame(ImGuiContext* context, ImGuiContextHook*) {
  WatchThreadEnd();
  Registry& registry = Contexts();
  std::unique_lock<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(Address(context));
  if (found == registry.imgui.end()) return;
  registry.released.wait(lock, [&] { return found->second.users == 0; });
  FrameState& state = found->second;
  const std::thread::id self = std::this_thread::get_id();
  // A FrameStart of this thread keeps holding the frame until its scope ends: Dear ImGui calls
  // this hook first, and the rest of NewFrame must not meet another thread's end of the frame.
  if (state.thread != self) state.held = false;
  state.thread = self;
  state.in_frame = true;
}

void OnEndFrame(ImGuiContext* context, ImGuiContextHook*) {
  Registry& registry = Contexts();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.imgui.find(Address(context));
    if (found != registry.imgui.end()) found->second.in_frame = false;
  }
  registry.frame_ended.notify_all();
}

void AddHook(ImGuiContext* context, ImGuiContextHookType type, ImGuiContextHookCallback callback) {
  ImGuiContextHook hook;
  hook.Type = type;
  hook.Callback = callback;
  ImGui::AddContextHook(context, &hook);
}

// Sets the process's current contexts, those whose change_ flag is set; refused while another
// thread's frame is in progress, unless nothing changes. Needs the mutex.
void SwitchLocked(const Registry& registry, ImGuiContext* imgui, bool change_imgui,
                  ImPlotContext* plot, bool change_plot) {
  const bool changes = (change_imgui && ProcessImGuiContext() != imgui) ||
                       (change_plot && ProcessPlotContext() != plot);
  if (changes && FrameOfAnotherThreadInProgress(registry)) throw FrameOfAnotherThread();
  // A call of this thread that called back into Python goes on in the current contexts.
  if (changes && ContextCallInProgress(registry)) throw FrameBeingDrawn();
  if (change_imgui) SetProcessImGuiContext(imgui);
  if (change_plot) SetProcessPlotContext(plot);
}

}  // namespace

FrameOfAnotherThread::FrameOfAnotherThread() : std::runtime_error(kFrameOfAnotherThread) {}

FrameBeingDrawn::FrameBeingDrawn() : std::runtime_error(kFrameBeingDrawn) {}

ContextRetired::ContextRetired() : std::runtime_error(kNoCurrentContext) {}

ImGuiContext* CreateStudioImGuiContext() {
  ImGuiContext* context = nullptr;
  {
    // Dear ImGui makes a new context current while it sets it up; here only on this thread.
    ScopedImGuiContext scope(nullptr);
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().IniFilename = nullptr;
    InstallDockLayoutSettings(context);
  }
  AddHook(context, ImGuiContextHookType_NewFramePre, &OnNewFrame);
  AddHook(context, ImGuiContextHookType_EndFramePost, &OnEndFrame);
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.imgui.emplace(Address(context), FrameState());
  if (!ProcessImGuiContext() && !FrameOfAnotherThreadInProgress(registry)) {
    SetProcessImGuiContext(context);
  }
  return context;
}

void DestroyStudioImGuiContext(ImGuiContext* context) {
  if (!context) return;
  Registry& registry = Contexts();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.imgui.erase(Address(context)) == 0) return;
    ForgetProcessImGuiContext(context);
  }
  registry.frame_ended.notify_all();
  // Dear ImGui makes the context current while it takes it down; here only on this thread.
  ScopedImGuiContext scope(context);
  ImGui::DestroyContext(context);
}

bool RetireStudioImGuiContext(ImGuiContext* context, std::function<void()> teardown) {
  if (!context) return true;
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(Address(context));
  if (found == registry.imgui.end()) return true;
  FrameState& state = found->second;
  state.retired = true;
  if (!state.InUse()) return true;
  state.teardown = std::move(teardown);
  return false;
}

bool FrameOpen(ImGuiContext* context) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(Address(context));
  return found != registry.imgui.end() && (found->second.in_frame || found->second.held);
}

bool AwaitNoFrameOfAnotherThread(std::chrono::steady_clock::time_point deadline) {
  Registry& registry = Contexts();
  std::unique_lock<std::mutex> lock(registry.mutex);
  return registry.frame_ended.wait_until(lock, deadline,
                                         [&] { return !FrameOfAnotherThreadInProgress(registry); });
}

ImPlotContext* CreateStudioPlotContext() {
  ImPlotContext* context = nullptr;
  {
    ScopedPlotContext scope(nullptr);
    context = ImPlot::CreateContext();
  }
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.plot.insert(Address(context));
  if (!ProcessPlotContext() && !FrameOfAnotherThreadInProgress(registry)) {
    SetProcessPlotContext(context);
  }
  return context;
}

void DestroyStudioPlotContext(ImPlotContext* context) {
  if (!context) return;
  {
    Registry& registry = Contexts();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.plot.erase(Address(context)) == 0) return;
  }
  ImPlot::DestroyContext(context);  // none current in its place, if it was current
}

bool IsStudioImGuiContext(uintptr_t address) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.imgui.find(address);
  return found != registry.imgui.end() && !found->second.retired;
}

bool IsStudioPlotContext(uintptr_t address) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.plot.count(address) != 0;
}

bool SetCurrentImGuiContext(uintptr_t address) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (address != 0) {
    auto found = registry.imgui.find(address);
    if (found == registry.imgui.end() || found->second.retired) return false;
  }
  SwitchLocked(registry, reinterpret_cast<ImGuiContext*>(address), true, nullptr, false);
  return true;
}

bool SetCurrentPlotContext(uintptr_t address) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (address != 0 && registry.plot.count(address) == 0) return false;
  SwitchLocked(registry, nullptr, false, reinterpret_cast<ImPlotContext*>(address), true);
  return true;
}

void MakeContextsCurrent(ImGuiContext* imgui, ImPlotContext* plot) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  SwitchLocked(registry, imgui, true, plot, true);
}

bool MakeContextsCurrentUnlessOtherFrame(ImGuiContext* imgui, ImPlotContext* plot) {
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (FrameOfAnotherThreadInProgress(registry) || ContextCallInProgress(registry)) {
    return ProcessImGuiContext() == imgui && ProcessPlotContext() == plot;
  }
  SwitchLocked(registry, imgui, true, plot, true);
  return true;
}

namespace {

// Counts a frame of `imgui` as in progress on the calling thread (FrameStart and FrameEnd).
uintptr_t HoldFrame(ImGuiContext* imgui, ImPlotContext* plot) {
  WatchThreadEnd();
  Registry& registry = Contexts();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // A call of this thread that called back into Python is still inside a context: refused
  // before any wait for another thread's frame, since that would not end it.
  if (context_calls_here > 0) throw FrameBeingDrawn();
  if (FrameOfAnotherThreadInProgress(registry)) throw FrameOfAnotherThread();
  if (DrawingInProgress(registry)) throw FrameBeingDrawn();
  SwitchLocked(registry, imgui, true, plot, true);
  ++context_calls_here;
  auto found = registry.imgui.find(Address(imgui));
  if (found == registry.imgui.end()) return Address(imgui);
  found->second.thread = std::this_thread::get_id();
  found->second.held = true;
  return Address(imgui);
}

void ReleaseFrame(uintptr_t context) {
  --context_calls_here;
  Registry& registry = Contexts();
  std::function<void()> teardown;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.imgui.find(context);
    if (found != registry.imgui.end() && found->second.thread == std::this_thread::get_id()) {
      found->second.held = false;
      teardown = TeardownIfLast(found->second);
    }
  }
  registry.frame_ended.notify_all();
  RunTeardown(teardown);
}

}  // namespace

FrameStart::FrameStart(ImGuiContext* imgui, ImPlotContext* plot)
    : context_(HoldFrame(imgui, plot)) {}

FrameStart::~FrameStart() {
  ReleaseFrame(context_);
}

FrameEnd::FrameEnd(ImGuiContext* imgui, ImPlotContext* plot) : context_(HoldFrame(imgui, plot)) {}

FrameEnd::~FrameEnd() {
  ReleaseFrame(context_);
}

FrameHandOver::FrameHandOver() {
  WatchThreadEnd();
  Registry& registry = Contexts();
  // The current context is read under the mutex, which a drop takes before the context goes.
  std::lock_guard<std::mutex> lock(registry.mutex);
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context) return;
  auto found = registry.imgui.find(Address(context));
  if (found == registry.imgui.end()) return;
  FrameState& state = found->second;
  if (state.retired) throw ContextRetired();
  const std::thread::id self = std::this_thread::get_id();
  // Drawing calls run only on the frame's thread, and a ContextUse may be held on any thread.
  // A call of this thread that called back into Python is still inside a context.
  if (state.drawing > 0 || state.users > 0 || context_calls_here > 0) throw FrameBeingDrawn();
  // A frame start or end in progress elsewhere is between its context switch and Dear ImGui's
  // own call.
  if (state.held && state.thread != self && state.thread != std::thread::id()) {
    throw FrameOfAnotherThread();
  }
  if (FrameOfAnotherThreadInProgress(registry, found->first)) throw FrameOfAnotherThread();
  state.thread = self;
  state.held = true;
  context_ = found->first;
  ++context_calls_here;
}

FrameHandOver::~FrameHandOver() {
  if (context_ != 0) ReleaseFrame(context_);
}

FrameDrawing::FrameDrawing() {
  Registry& registry = Contexts();
  // The current context is read under the mutex, which a drop takes before the context goes.
  std::lock_guard<std::mutex> lock(registry.mutex);
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context) return;
  auto found = registry.imgui.find(Address(context));
  if (found == registry.imgui.end()) {
    where_ = context->WithinFrameScope ? FrameThread::THIS_THREAD : FrameThread::NO_FRAME;
    return;
  }
  FrameState& state = found->second;
  if (state.retired) return;  // NO_CONTEXT
  const bool mine = state.thread == std::this_thread::get_id();
  if (state.in_frame) {
    where_ = mine ? FrameThread::THIS_THREAD : FrameThread::OTHER_THREAD;
  } else {
    where_ = state.held && !mine ? FrameThread::OTHER_THREAD : FrameThread::NO_FRAME;
  }
  if (where_ != FrameThread::THIS_THREAD) return;
  ++state.drawing;
  context_ = found->first;
  ++context_calls_here;
}

FrameDrawing::~FrameDrawing() {
  if (context_ == 0) return;
  --context_calls_here;
  Registry& registry = Contexts();
  std::function<void()> teardown;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.imgui.find(context_);
    if (found != registry.imgui.end()) {
      --found->second.drawing;
      teardown = TeardownIfLast(found->second);
    }
  }
  RunTeardown(teardown);
}

ContextUse::ContextUse() {
  Registry& registry = Contexts();
  // The current context is read under the mutex, which a drop takes before the context goes.
  std::lock_guard<std::mutex> lock(registry.mutex);
  ImGuiContext* context = ImGui::GetCurrentContext();
  auto found = registry.imgui.find(Address(context));
  if (found == registry.imgui.end()) {
    held_ = true;  // no context, or not one of ours: nothing to hold
    pinned_.emplace(context, ImPlot::GetCurrentContext());
    ++context_calls_here;
    return;
  }
  FrameState& state = found->second;
  if (state.retired) {
    retired_ = true;
    return;
  }
  if ((state.in_frame || state.held) && state.thread != std::this_thread::get_id()) return;
  ++state.users;
  held_ = true;
  context_ = found->first;
  outer_ = std::exchange(innermost_use, this);
  pinned_.emplace(context, ImPlot::GetCurrentContext());
  ++context_calls_here;
}

ContextUse::~ContextUse() {
  if (held_) --context_calls_here;
  if (context_ == 0) return;
  innermost_use = outer_;
  Registry& registry = Contexts();
  std::function<void()> teardown;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.imgui.find(context_);
    if (found != registry.imgui.end()) {
      --found->second.users;
      teardown = TeardownIfLast(found->second);
    }
  }
  registry.released.notify_all();
  // The pinned contexts are let go before the context goes.
  pinned_.reset();
  RunTeardown(teardown);
}

int ContextUse::HeldHere(uintptr_t context) {
  int held = 0;
  for (const ContextUse* use = innermost_use; use; use = use->outer_)
    held += use->context_ == context;
  return held;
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

ForkHandlers ContextRecordsForkHandlers() {
  return {&LockContextsForFork, &UnlockContextsAfterFork, &ForgetParentsThreadsInChild};
}

}  // namespace kinevo::studio
