// The Studio's context records and unwinding a half-drawn frame.
#include "studio/ux/ui_contexts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "platform/plot/plot.h"
#include "platform/plot/plot_internal.h"

namespace kinevo::studio {
namespace {

uintptr_t Address(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// Where the current context's frame runs, as a drawing call sees it.
FrameThread CurrentFrameThread() {
  return FrameDrawing().where();
}

TEST(UiContexts, OnlyLiveContextsOfOursBecomeCurrent) {
  ImGuiContext* ours = CreateStudioImGuiContext();
  EXPECT_EQ(ImGui::GetCurrentContext(), ours);  // none was current
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
  ImGuiContext* second = CreateStudioImGuiContext();
  EXPECT_EQ(ImGui::GetCurrentContext(), ours);  // a new context does not take over

  EXPECT_TRUE(SetCurrentImGuiContext(Address(second)));
  EXPECT_EQ(ImGui::GetCurrentContext(), second);
  int local = 0;
  for (uintptr_t bad : {Address(&local), uintptr_t{0x10}, Address(second) + 8}) {
    EXPECT_FALSE(SetCurrentImGuiContext(bad));
    EXPECT_EQ(ImGui::GetCurrentContext(), second);
  }
  // 0 makes no context current; a saved context comes back.
  EXPECT_TRUE(SetCurrentImGuiContext(0));
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_TRUE(SetCurrentImGuiContext(Address(second)));
  DestroyStudioImGuiContext(second);
  EXPECT_FALSE(IsStudioImGuiContext(Address(second)));
  EXPECT_FALSE(SetCurrentImGuiContext(Address(second)));
  EXPECT_TRUE(SetCurrentImGuiContext(Address(ours)));
  DestroyStudioImGuiContext(ours);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);

  ImPlotContext* plot = CreateStudioPlotContext();
  EXPECT_TRUE(SetCurrentPlotContext(0));
  EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
  EXPECT_FALSE(SetCurrentPlotContext(Address(&local)));
  EXPECT_TRUE(SetCurrentPlotContext(Address(plot)));
  EXPECT_EQ(ImPlot::GetCurrentContext(), plot);
  DestroyStudioPlotContext(plot);
  EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
  EXPECT_FALSE(SetCurrentPlotContext(Address(plot)));
}

TEST(UiContexts, FramesBelongToTheThreadThatBeganThem) {
  ImGuiContext* context = CreateStudioImGuiContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(64, 64);
  io.DeltaTime = 1.0f / 60;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  EXPECT_EQ(CurrentFrameThread(), FrameThread::NO_FRAME);

  // The current context is the process's: other threads draw into it as it is.
  std::thread([] { ImGui::NewFrame(); }).join();
  EXPECT_EQ(CurrentFrameThread(), FrameThread::OTHER_THREAD);
  EXPECT_FALSE(ContextUse().held());
  std::thread([] { ImGui::EndFrame(); }).join();
  EXPECT_EQ(CurrentFrameThread(), FrameThread::NO_FRAME);

  // While this thread holds the context, a frame of another thread waits before it begins.
  std::atomic<bool> began{false};
  std::thread frame;
  {
    ContextUse use;
    ASSERT_TRUE(use.held());
    frame = std::thread([&] {
      ImGui::NewFrame();
      began = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(began);
  }
  frame.join();
  EXPECT_TRUE(began);
  EXPECT_EQ(CurrentFrameThread(), FrameThread::OTHER_THREAD);
  ImGui::EndFrame();
  EXPECT_EQ(CurrentFrameThread(), FrameThread::NO_FRAME);
  ImGui::NewFrame();
  EXPECT_EQ(CurrentFrameThread(), FrameThread::THIS_THREAD);
  EXPECT_TRUE(ContextUse().held());
  ImGui::EndFrame();
  DestroyStudioImGuiContext(context);
}

// A Studio context ready for frames, set up without making it current.
ImGuiContext* FrameReadyContext() {
  ImGuiContext* context = CreateStudioImGuiContext();
  ContextsOfThisThread scope(context, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(64, 64);
  io.DeltaTime = 1.0f / 60;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  return context;
}

TEST(UiContexts, AFrameStartOrASwitchBesideAnotherThreadsFrameIsRefused) {
  ImGuiContext* a = FrameReadyContext();
  ImGuiContext* b = FrameReadyContext();
  ImPlotContext* plot = CreateStudioPlotContext();
  std::latch began(1), end(1);
  std::thread frame([&] {
    {
      FrameStart start(a, plot);
      ImGui::NewFrame();
    }
    began.count_down();
    end.wait();
    ImGui::EndFrame();
  });
  began.wait();
  EXPECT_THROW((FrameStart{b, plot}), FrameOfAnotherThread);
  EXPECT_THROW((FrameStart{a, plot}), FrameOfAnotherThread);  // its frame is the other thread's
  EXPECT_THROW(MakeContextsCurrent(b, plot), FrameOfAnotherThread);
  EXPECT_THROW(MakeContextsCurrent(a, nullptr), FrameOfAnotherThread);
  EXPECT_THROW(SetCurrentImGuiContext(Address(b)), FrameOfAnotherThread);
  EXPECT_THROW(SetCurrentImGuiContext(0), FrameOfAnotherThread);
  EXPECT_THROW(SetCurrentPlotContext(0), FrameOfAnotherThread);
  // What changes nothing is not refused, nor is setting up a context on this thread alone.
  EXPECT_NO_THROW(MakeContextsCurrent(a, plot));
  EXPECT_TRUE(SetCurrentImGuiContext(Address(a)));
  ImGuiContext* made = FrameReadyContext();
  EXPECT_EQ(ImGui::GetCurrentContext(), a);
  EXPECT_EQ(ImPlot::GetCurrentContext(), plot);
  EXPECT_EQ(CurrentFrameThread(), FrameThread::OTHER_THREAD);
  end.count_down();
  frame.join();

  EXPECT_EQ(CurrentFrameThread(), FrameThread::NO_FRAME);
  EXPECT_TRUE(SetCurrentImGuiContext(Address(b)));
  // A frame start that no NewFrame follows leaves no frame in progress, nor does a frame whose
  // thread ended before ending it.
  std::thread([&] { FrameStart start(a, plot); }).join();
  EXPECT_NO_THROW(MakeContextsCurrent(b, plot));
  std::thread([&] {
    FrameStart start(a, plot);
    ImGui::NewFrame();
  }).join();
  EXPECT_EQ(CurrentFrameThread(), FrameThread::OTHER_THREAD);  // open, and nobody's
  EXPECT_NO_THROW(MakeContextsCurrent(b, plot));
  {
    FrameStart start(a, plot);  // this thread takes the context over and ends its frame
    ImGui::EndFrame();
    ImGui::NewFrame();
  }
  EXPECT_EQ(CurrentFrameThread(), FrameThread::THIS_THREAD);
  ImGui::EndFrame();

  for (ImGuiContext* context : {a, b, made}) DestroyStudioImGuiContext(context);
  DestroyStudioPlotContext(plot);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
}

// A renderer on another thread may end a frame that a thread drew (FrameHandOver), but only
// between that thread's drawing calls; a drawing call that calls back into its own thread's
// frame start or end is refused too. Calls that start no frame switch only beside no other frame.
TEST(UiContexts, AFrameIsHandedOverOnlyBetweenDrawingCalls) {
  ImGuiContext* a = FrameReadyContext();
  ImGuiContext* b = FrameReadyContext();
  ImPlotContext* plot = CreateStudioPlotContext();
  std::latch starting(1), started(1), drawing(1), drawn(1), between(1), handed(1), checked(1);
  FrameThread inside = FrameThread::NO_CONTEXT, after = FrameThread::NO_CONTEXT;
  bool reentry_refused = false;
  std::thread frame([&] {
    {
      FrameStart start(a, plot);
      ImGui::NewFrame();  // Dear ImGui's hook runs first: the start holds the frame to the end
      starting.count_down();
      started.wait();
    }
    {
      FrameDrawing draw;
      inside = draw.where();
      // Callbacks of the drawing call that would end or start its frame, or change the current
      // contexts under it.
      int refused = 0;
      for (auto reentry : std::initializer_list<std::function<void()>>{
               [&] { FrameEnd end(a, plot); }, [&] { FrameStart start(a, plot); },
               [&] { FrameHandOver hand_over; }, [&] { MakeContextsCurrent(b, plot); },
               [&] { SetCurrentImGuiContext(Address(b)); }}) {
        try {
          reentry();
        } catch (const FrameBeingDrawn&) {
          ++refused;
        }
      }
      reentry_refused = refused == 5 && !MakeContextsCurrentUnlessOtherFrame(b, plot) &&
                        ImGui::GetCurrentContext() == a;
      ImGui::Begin("drawn");
      drawing.count_down();
      drawn.wait();
      ImGui::End();
    }
    between.count_down();
    handed.wait();
    FrameDrawing late;  // the frame is the renderer's now
    after = late.where();
    checked.count_down();
  });
  starting.wait();
  EXPECT_THROW(FrameHandOver{}, FrameOfAnotherThread);
  started.count_down();
  drawing.wait();
  EXPECT_EQ(inside, FrameThread::THIS_THREAD);
  EXPECT_TRUE(reentry_refused);
  EXPECT_THROW(FrameHandOver{}, FrameBeingDrawn);
  EXPECT_THROW((FrameEnd{a, plot}), FrameOfAnotherThread);
  EXPECT_FALSE(MakeContextsCurrentUnlessOtherFrame(b, plot));
  EXPECT_TRUE(MakeContextsCurrentUnlessOtherFrame(a, plot));  // current already
  EXPECT_EQ(ImGui::GetCurrentContext(), a);
  drawn.count_down();
  between.wait();
  {
    // Between drawing calls: this thread takes the frame and renders it.
    FrameHandOver hand_over;
    EXPECT_EQ(CurrentFrameThread(), FrameThread::THIS_THREAD);
    ImGui::Render();
    EXPECT_NE(ImGui::GetDrawData(), nullptr);
    handed.count_down();
    checked.wait();
  }
  frame.join();
  EXPECT_EQ(after, FrameThread::OTHER_THREAD);
  EXPECT_EQ(CurrentFrameThread(), FrameThread::NO_FRAME);
  {
    // Work outside the frames on another thread holds the renderer off as well.
    std::latch held(1), done(1);
    std::thread user([&] {
      ContextUse use;
      held.count_down();
      done.wait();
    });
    held.wait();
    EXPECT_THROW(FrameHandOver{}, FrameBeingDrawn);
    done.count_down();
    user.join();
  }
  EXPECT_TRUE(MakeContextsCurrentUnlessOtherFrame(b, plot));
  EXPECT_EQ(ImGui::GetCurrentContext(), b);

  for (ImGuiContext* context : {a, b}) DestroyStudioImGuiContext(context);
  DestroyStudioPlotContext(plot);
}

// Python code that a call holding a context runs (a hook inside a settings load, a frame start
// or a renderer's hand-over) may call back on the same thread: a frame start, end or hand-over,
// or a change of the current contexts, is refused there instead of waiting for the call itself
// or running in the context it holds.
TEST(UiContexts, ACallHoldingAContextRefusesFramesAndSwitchesFromItsOwnThread) {
  ImGuiContext* a = FrameReadyContext();
  ImGuiContext* b = FrameReadyContext();
  ImPlotContext* plot = CreateStudioPlotContext();
  MakeContextsCurrent(a, plot);
  auto refused_inside = [&](const char* holder) {
    int refused = 0;
    for (auto reentry : std::initializer_list<std::function<void()>>{
             [&] { FrameStart start(a, plot); }, [&] { FrameStart start(b, plot); },
             [&] { FrameEnd end(a, plot); }, [&] { FrameHandOver hand_over; },
             [&] { MakeContextsCurrent(b, plot); }, [&] { SetCurrentImGuiContext(Address(b)); },
             [&] { SetCurrentPlotContext(0); }}) {
      try {
        reentry();
      } catch (const FrameBeingDrawn&) {
        ++refused;
      }
    }
    EXPECT_EQ(refused, 7) << holder;
    EXPECT_FALSE(MakeContextsCurrentUnlessOtherFrame(b, plot)) << holder;
    EXPECT_EQ(ImGui::GetCurrentContext(), a) << holder;
  };
  {
    ContextUse use;
    ASSERT_TRUE(use.held());
    refused_inside("ContextUse");
    ContextUse nested;  // more work on the same context is no frame or switch
    EXPECT_TRUE(nested.held());
  }
  {
    FrameStart start(a, plot);
    refused_inside("FrameStart");
  }
  {
    FrameHandOver hand_over;
    refused_inside("FrameHandOver");
  }
  // Between such calls, frames start and the contexts change again.
  {
    FrameStart start(b, plot);
    ImGui::NewFrame();
  }
  {
    FrameEnd end(b, plot);
    ImGui::EndFrame();
  }
  EXPECT_EQ(ImGui::GetCurrentContext(), b);

  for (ImGuiContext* context : {a, b}) DestroyStudioImGuiContext(context);
  DestroyStudioPlotContext(plot);
}

// A context whose owner goes while another thread is inside a call that uses it (a drawing call, a
// ContextUse, a renderer's hand-over) stays until that call leaves, and the call's thread tears it
// down; from the drop on, no call begins to use it.
TEST(UiContexts, AContextRetiredWhileInUseGoesWhenTheLastCallLeaves) {
  ImPlotContext* plot = CreateStudioPlotContext();
  {
    // Nothing inside: the owner tears it down at once, itself.
    ImGuiContext* idle = FrameReadyContext();
    EXPECT_TRUE(RetireStudioImGuiContext(idle, [] { ADD_FAILURE() << "kept"; }));
    DestroyStudioImGuiContext(idle);
  }
  struct Holder {
    const char* name;
    std::function<void(ImGuiContext*, std::latch&, std::latch&)> hold;
  };
  const Holder holders[] = {
      {"drawing call",
       [&](ImGuiContext* a, std::latch& inside, std::latch& dropped) {
         {
           FrameStart start(a, plot);
           ImGui::NewFrame();
         }
         FrameDrawing draw;
         inside.count_down();
         dropped.wait();
         ImGui::Begin("drawn after the drop");
         ImGui::Text("still drawing");
         ImGui::End();
       }},
      {"context use",
       [&](ImGuiContext* a, std::latch& inside, std::latch& dropped) {
         MakeContextsCurrent(a, plot);
         ContextUse use;
         inside.count_down();
         dropped.wait();
         ImGui::GetStyle().Alpha = 0.5f;
       }},
      {"hand-over",
       [&](ImGuiContext* a, std::latch& inside, std::latch& dropped) {
         FrameHandOver hand_over;
         inside.count_down();
         dropped.wait();
         ImGui::Render();
       }},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    ImGuiContext* a = FrameReadyContext();
    if (std::strcmp(holder.name, "hand-over") == 0) {
      FrameStart start(a, plot);  // a frame drawn here, handed to the holder's thread
      ImGui::NewFrame();
    }
    std::latch inside(1), dropped(1);
    std::thread::id torn_down_on;
    FrameThread after = FrameThread::THIS_THREAD;
    std::thread user([&] {
      holder.hold(a, inside, dropped);
      after = FrameDrawing().where();  // runs after the holding call has left
    });
    inside.wait();
    EXPECT_FALSE(RetireStudioImGuiContext(a, [&] {
      torn_down_on = std::this_thread::get_id();
      DestroyStudioImGuiContext(a);
    }));
    EXPECT_FALSE(IsStudioImGuiContext(Address(a)));
    EXPECT_FALSE(SetCurrentImGuiContext(Address(a)));
    EXPECT_EQ(ImGui::GetCurrentContext(), a);  // still current while the call is inside
    EXPECT_EQ(CurrentFrameThread(), FrameThread::NO_CONTEXT);
    EXPECT_THROW(FrameHandOver{}, ContextRetired);
    {
      ContextUse use;
      EXPECT_TRUE(use.retired());
      EXPECT_FALSE(use.held());
    }
    const std::thread::id user_id = user.get_id();
    dropped.count_down();
    user.join();
    EXPECT_EQ(torn_down_on, user_id);
    EXPECT_EQ(after, FrameThread::NO_CONTEXT);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    // The frame of the dropped context holds no other frame start up.
    ImGuiContext* b = FrameReadyContext();
    EXPECT_NO_THROW((FrameStart{b, plot}));
    DestroyStudioImGuiContext(b);
  }
  DestroyStudioPlotContext(plot);
}

// A frame start refused beside another thread's frame waits for that frame to end and starts when
// it does; one that does not end in time is refused after the wait.
TEST(UiContexts, ARefusedFrameStartWaitsForTheOtherThreadsFrame) {
  ImGuiContext* a = FrameReadyContext();
  ImGuiContext* b = FrameReadyContext();
  ImPlotContext* plot = CreateStudioPlotContext();
  std::latch began(1), refused(1), may_end(1);
  std::thread frame([&] {
    {
      FrameStart start(a, plot);
      ImGui::NewFrame();
    }
    began.count_down();
    refused.wait();
    ImGui::EndFrame();
    may_end.wait();
  });
  began.wait();
  // One that never ends in time.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THROW(
      FrameStart::Waiting([&] { FrameStart start(b, plot); }, std::chrono::milliseconds(20)),
      FrameOfAnotherThread);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
  EXPECT_EQ(ImGui::GetCurrentContext(), a);

  std::optional<FrameStart> start;
  int attempts = 0;
  FrameStart::Waiting(
      [&] {
        ++attempts;
        try {
          start.emplace(b, plot);
        } catch (const FrameOfAnotherThread&) {
          if (attempts == 1) refused.count_down();  // the other frame ends now
          throw;
        }
      },
      std::chrono::minutes(1));
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(ImGui::GetCurrentContext(), b);
  ImGui::NewFrame();
  ImGui::EndFrame();
  start.reset();
  may_end.count_down();
  frame.join();
  for (ImGuiContext* context : {a, b}) DestroyStudioImGuiContext(context);
  DestroyStudioPlotContext(plot);
}

// Threads that start frames of their own contexts as fast as they can: each frame, once begun,
// keeps its contexts current to its end; the others are refused meanwhile.
TEST(UiContexts, FramesOfSeveralThreadsTakeTurns) {
  constexpr int kThreads = 4;
  constexpr int kAttempts = 2000;
  std::vector<ImGuiContext*> imgui;
  std::vector<ImPlotContext*> plot;
  for (int i = 0; i < kThreads; ++i) {
    imgui.push_back(FrameReadyContext());
    plot.push_back(CreateStudioPlotContext());
  }
  std::atomic<int> frames{0}, refusals{0}, foreign{0};
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      for (int n = 0; n < kAttempts; ++n) {
        try {
          FrameStart start(imgui[i], plot[i]);
          ImGui::NewFrame();
        } catch (const FrameOfAnotherThread&) {
          ++refusals;
          continue;
        }
        // Once in the frame, the processor goes to another thread, whose attempt must leave this
        // frame's contexts current. (A yield hands it to any busy process on the machine as well,
        // for a time slice: one a frame, not one a check.)
        for (int k = 0; k < 20; ++k) {
          if (ImGui::GetCurrentContext() != imgui[i] || ImPlot::GetCurrentContext() != plot[i]) {
            ++foreign;
          }
          if (k == 0) std::this_thread::yield();
        }
        ImGui::EndFrame();
        ++frames;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(frames + refusals, kThreads * kAttempts);
  EXPECT_GT(frames, 0);
  for (int i = 0; i < kThreads; ++i) {
    DestroyStudioImGuiContext(imgui[i]);
    DestroyStudioPlotContext(plot[i]);
  }
}

class Unwind : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = CreateStudioImGuiContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  }
  void TearDown() override {
    DestroyStudioImGuiContext(context_);
    if (plot_) DestroyStudioPlotContext(plot_);
  }
  ImGuiContext* context_ = nullptr;
  ImPlotContext* plot_ = nullptr;
};

TEST_F(Unwind, OutsideAFrameNothingHappens) {
  EXPECT_FALSE(UnwindImGuiFrame());  // before the first frame
  ImGui::NewFrame();
  ImGui::EndFrame();
  EXPECT_FALSE(UnwindImGuiFrame());  // after the frame ended
  ImGui::SetCurrentContext(nullptr);
  EXPECT_FALSE(UnwindImGuiFrame());
  ImGui::SetCurrentContext(context_);
}

TEST_F(Unwind, ClosesWhatTheFrameLeftOpen) {
  plot_ = CreateStudioPlotContext();
  ImPlot::SetCurrentContext(plot_);
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigErrorRecoveryEnableAssert = true;
  io.ConfigErrorRecoveryEnableDebugLog = false;
  io.ConfigErrorRecoveryEnableTooltip = true;

  ImGui::NewFrame();
  ImGuiContext& g = *context_;
  const int windows = g.CurrentWindowStack.Size;
  const int ids = g.CurrentWindow->IDStack.Size;
  const int colors = g.ColorStack.Size;
  const ImVec4 line_before = ImPlot::GetStyle().Colors[ImPlotCol_Line];

  ImGui::Begin("Left open");
  ImGui::BeginChild("child too", ImVec2(100, 100));
  ImGui::PushID("id");
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
  ImPlot::PushStyleColor(ImPlotCol_Line, ImVec4(1, 0, 0, 1));
  ImPlot::PushStyleVar(ImPlotStyleVar_LineWeight, 3);
  ImPlot::PushColormap(ImPlotColormap_Pastel);
  ImPlotPlot plot;
  plot.Items.Items.push_back(ImPlotItem{1, true});
  plot_->CurrentPlot = &plot;
  plot_->OpenContextThisFrame = true;

  EXPECT_TRUE(UnwindImGuiFrame());
  EXPECT_EQ(g.CurrentWindowStack.Size, windows);
  EXPECT_EQ(g.CurrentWindow->IDStack.Size, ids);
  EXPECT_EQ(g.ColorStack.Size, colors);
  EXPECT_TRUE(plot_->ColorModifiers.empty());
  EXPECT_TRUE(plot_->StyleModifiers.empty());
  EXPECT_TRUE(plot_->ColormapModifiers.empty());
  EXPECT_EQ(std::memcmp(&ImPlot::GetStyle().Colors[ImPlotCol_Line], &line_before, sizeof(ImVec4)),
            0);
  EXPECT_EQ(ImPlot::GetStyle().LineWeight, 1);
  EXPECT_EQ(ImPlot::GetStyle().Colormap, ImPlotColormap_Deep);
  EXPECT_EQ(plot_->CurrentPlot, nullptr);
  EXPECT_FALSE(plot.Items.Items[0].SeenThisFrame);
  EXPECT_FALSE(plot_->OpenContextThisFrame);
  EXPECT_TRUE(io.ConfigErrorRecoveryEnableAssert);
  EXPECT_FALSE(io.ConfigErrorRecoveryEnableDebugLog);
  EXPECT_TRUE(io.ConfigErrorRecoveryEnableTooltip);

  // The frame is still open and ends as usual.
  EXPECT_TRUE(g.WithinFrameScope);
  ImGui::Render();
  EXPECT_NE(ImGui::GetDrawData(), nullptr);
}

TEST_F(Unwind, WorksWithoutAPlotContext) {
  ImPlot::SetCurrentContext(nullptr);
  ImGui::NewFrame();
  ImGui::Begin("Left open");
  EXPECT_TRUE(UnwindImGuiFrame());
  ImGui::Render();
}

}  // namespace
}  // namespace kinevo::studio
