// The Dear ImGui and plot contexts that the Studio makes. Every one is recorded while it lives, so
// that a context address handed back from Python can be checked before it is made current. The
// current contexts are the process's (platform/imgui/imgui_config.h): while one thread's frame is
// in progress, no other thread may start a frame or change them, since its frame would go on in
// whatever context another thread made current.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/imgui/imgui_current_context.h"
#include "platform/plot/plot.h"
#include "platform/process/fork_handlers.h"

struct ImGuiContext;
struct ImPlotContext;

namespace kinevo::studio {

// Thrown by a frame start or a change of the current contexts while a frame of another thread is
// in progress; nothing has changed.
class FrameOfAnotherThread : public std::runtime_error {
 public:
  FrameOfAnotherThread();
};

// Thrown by a frame start or end (FrameStart, FrameEnd, FrameHandOver) or a change of the current
// contexts while a drawing call (FrameDrawing) is inside the frame, on this thread (a drawing call
// that called back) or another, and by FrameHandOver while a ContextUse holds the context. Thrown
// too while the calling thread is inside any call that holds a context (a drawing call, a frame
// start, end or hand-over, a ContextUse) whose Python code called back: nothing has changed.
class FrameBeingDrawn : public std::runtime_error {
 public:
  FrameBeingDrawn();
};

// Thrown by FrameHandOver for a context taken out of use (RetireStudioImGuiContext): "No current
// Dear ImGui context.", as when none is current.
class ContextRetired : public std::runtime_error {
 public:
  ContextRetired();
};

// A new Dear ImGui context without a settings file name (settings move only through the settings
// file functions). It becomes the current context when none is (and no other thread's frame is in
// progress).
ImGuiContext* CreateStudioImGuiContext();
// Destroys a context made above; if it was the current context, none is afterwards.
void DestroyStudioImGuiContext(ImGuiContext* context);

// Takes a context made above out of use before its owner goes, while another thread may still be
// inside a call that uses it: from now on no call begins to use it (FrameDrawing and ContextUse
// find no current context, FrameHandOver refuses it, and it is no longer a live context above).
// Returns true when no call is inside it (a drawing call, a ContextUse, a frame start, end or
// hand-over): the caller tears the owner down at once. Otherwise returns false and keeps
// `teardown`, which the last of those calls runs as it leaves, on its own thread, once it is done
// with the context. The teardown destroys the context (DestroyStudioImGuiContext).
bool RetireStudioImGuiContext(ImGuiContext* context, std::function<void()> teardown);

// Whether a frame of `context` is open: begun (or being begun or ended) on any thread and not yet
// ended.
bool FrameOpen(ImGuiContext* context);

// Waits, up to `deadline`, while a frame of another thread is in progress; returns whether none is
// at the end. Call it holding no lock.
bool AwaitNoFrameOfAnotherThread(std::chrono::steady_clock::time_point deadline);

// How long a refused frame start waits for the other thread's frame to end: about one frame at 60
// frames a second.
inline constexpr std::chrono::nanoseconds kFrameStartWait{16'666'666};

// The same for plot contexts.
ImPlotContext* CreateStudioPlotContext();
void DestroyStudioPlotContext(ImPlotContext* context);

// Whether `address` is a live context made above.
bool IsStudioImGuiContext(uintptr_t address);
bool IsStudioPlotContext(uintptr_t address);

// Makes the context at `address` the current context; 0 makes none current. Returns false,
// changing nothing, when `address` is neither 0 nor a live context made above. Throws
// FrameOfAnotherThread when that would change the current context while a frame of another
// thread is in progress.
bool SetCurrentImGuiContext(uintptr_t address);
bool SetCurrentPlotContext(uintptr_t address);

// Makes the pair current, as the two functions above do together.
void MakeContextsCurrent(ImGuiContext* imgui, ImPlotContext* plot);

// A frame of `imgui` that the calling thread is about to begin (ImGui::NewFrame): makes the pair
// current, and from then on counts the frame as in progress on this thread, until the frame ends
// (EndFrame or Render, on any thread) or the thread ends. Throws FrameOfAnotherThread, changing
// nothing, while a frame of another thread is in progress, and FrameBeingDrawn while a drawing
// call of this thread is inside a frame. If the scope ends before NewFrame has begun the frame, it
// is no longer in progress.
class FrameStart {
 public:
  // Runs `start`, a call that makes a FrameStart or the current contexts (and throws
  // FrameOfAnotherThread, changing nothing, while another thread's frame is in progress); when it
  // is refused, waits for that frame to end and tries again, for up to `wait` in all, then throws
  // the last refusal. Call it holding no lock.
  template <typename Start>
  static auto Waiting(Start&& start, std::chrono::nanoseconds wait = kFrameStartWait) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    for (;;) {
      try {
        return start();
      } catch (const FrameOfAnotherThread&) {
        if (!AwaitNoFrameOfAnotherThread(give_up)) throw;
      }
    }
  }

  FrameStart(ImGuiContext* imgui, ImPlotContext* plot);
  ~FrameStart();
  FrameStart(const FrameStart&) = delete;
  FrameStart& operator=(const FrameStart&) = delete;

 private:
  uintptr_t context_;
};

// The end of a frame of `imgui` that the calling thread began, for work that reads the frame after
// Dear ImGui's EndFrame has ended it (ImGui::Render, then its draw data and textures): makes the
// pair current and counts the frame as in progress on this thread until the scope ends. Throws
// FrameOfAnotherThread, changing nothing, while a frame of another thread is in progress, and
// FrameBeingDrawn while a drawing call of this thread is inside the frame.
class FrameEnd {
 public:
  FrameEnd(ImGuiContext* imgui, ImPlotContext* plot);
  ~FrameEnd();
  FrameEnd(const FrameEnd&) = delete;
  FrameEnd& operator=(const FrameEnd&) = delete;

 private:
  uintptr_t context_;
};

// The end of the current Dear ImGui context's frame on the calling thread, whichever thread began
// it (a renderer that draws a frame built on another thread): from then on the frame belongs to
// this thread until the scope ends, so the thread that began it can no longer draw into it.
// Throws FrameBeingDrawn, changing nothing, while that thread is inside a drawing call
// (FrameDrawing) or holds the context (ContextUse), and FrameOfAnotherThread while another thread
// starts or ends a frame or a frame of another context is in progress, and ContextRetired for a
// context taken out of use. Changes no current context.
class FrameHandOver {
 public:
  FrameHandOver();
  ~FrameHandOver();
  FrameHandOver(const FrameHandOver&) = delete;
  FrameHandOver& operator=(const FrameHandOver&) = delete;

 private:
  uintptr_t context_ = 0;
};

// Where the current Dear ImGui context's frame runs, as seen from the calling thread. A frame runs
// from NewFrame until EndFrame (or Render) ends it; the contexts made above record the thread that
// began it. A context made elsewhere counts as running its frame on the calling thread.
enum class FrameThread { NO_CONTEXT, NO_FRAME, THIS_THREAD, OTHER_THREAD };

// A drawing call into the current frame: where() tells where the frame runs (NO_CONTEXT for a
// context taken out of use); when it runs on this thread, no FrameHandOver takes the frame away,
// and the context is not destroyed, until the scope ends.
class FrameDrawing {
 public:
  FrameDrawing();
  ~FrameDrawing();
  FrameDrawing(const FrameDrawing&) = delete;
  FrameDrawing& operator=(const FrameDrawing&) = delete;
  FrameThread where() const { return where_; }

 private:
  FrameThread where_ = FrameThread::NO_CONTEXT;
  uintptr_t context_ = 0;  // the context whose drawing is counted; 0 when none is
};

// Makes the pair current, as MakeContextsCurrent does, unless a frame of another thread or a
// drawing call is in progress; returns whether they are current afterwards. For calls that start
// no frame.
bool MakeContextsCurrentUnlessOtherFrame(ImGuiContext* imgui, ImPlotContext* plot);

// The calling thread's own current contexts for a scope (ScopedImGuiContext and ScopedPlotContext):
// for setting up and taking down contexts without changing the process's current ones.
class ContextsOfThisThread {
 public:
  ContextsOfThisThread(ImGuiContext* imgui, ImPlotContext* plot) : imgui_(imgui), plot_(plot) {}

 private:
  ScopedImGuiContext imgui_;
  ScopedPlotContext plot_;
};

// Holds the current Dear ImGui context for work outside its frames (style, settings): while held,
// a new frame of the context waits before it begins, and the work goes on in this context even if
// another thread changes the current one meanwhile. Refused (held() false) while a frame of the
// context runs on another thread; held with no context current. A context taken out of use
// (RetireStudioImGuiContext) is not held: retired() tells.
class ContextUse {
 public:
  ContextUse();
  ~ContextUse();
  ContextUse(const ContextUse&) = delete;
  ContextUse& operator=(const ContextUse&) = delete;
  bool held() const { return held_; }
  bool retired() const { return retired_; }

  // How many ContextUse scopes of the calling thread hold the context at `context`.
  static int HeldHere(uintptr_t context);

 private:
  const ContextUse* outer_ = nullptr;  // the calling thread's enclosing scope that holds a context
  uintptr_t context_ = 0;
  bool held_ = false;
  bool retired_ = false;
  std::optional<ContextsOfThisThread> pinned_;
};

// Closes what the current frame left open since NewFrame (windows, child windows, tables, pushed
// styles and IDs, and the plot layer's open plot and style stacks) without asserting. Returns
// false, touching nothing, when no Dear ImGui context is current or it is not inside a frame.
bool UnwindImGuiFrame();

// The records' lock, held across fork(); in the child, the frames and calls of the parent's other
// threads are left to no thread, as when a thread ends.
ForkHandlers ContextRecordsForkHandlers();

}  // namespace kinevo::studio
