#include "platform/imgui/imgui_current_context.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/plot/plot.h"

namespace kinevo {
namespace {

// A thread that stays alive between the steps the test hands it, each run to its end before
// Run returns, so that a scope a step opens can stay open across the next.
class StepThread {
 public:
  StepThread() : thread_([this] { Loop(); }) {}
  ~StepThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> lock(mutex_);
    step_ = std::move(step);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !step_; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || step_; });
      if (stop_) return;
      step_();
      step_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> step_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the members it uses exist
};

struct Current {
  ImGuiContext* imgui;
  ImPlotContext* plot;
  bool operator==(const Current&) const = default;
};

Current Here() {
  return {ImGui::GetCurrentContext(), ImPlot::GetCurrentContext()};
}

Current CurrentOf(StepThread& thread) {
  Current current{};
  thread.Run([&] { current = Here(); });
  return current;
}

class CurrentContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::SetCurrentContext(nullptr);
    ImPlot::SetCurrentContext(nullptr);
    imgui_ = ImGui::CreateContext();  // current, as none was
    plot_ = ImPlot::CreateContext();
  }
  void TearDown() override {
    if (imgui_) {
      ForgetProcessImGuiContext(imgui_);
      ImGui::DestroyContext(imgui_);
    }
    if (plot_) ImPlot::DestroyContext(plot_);
    ImGui::SetCurrentContext(nullptr);
  }
  ImGuiContext* imgui_ = nullptr;
  ImPlotContext* plot_ = nullptr;
};

TEST_F(CurrentContextTest, WhatOneThreadMakesCurrentIsCurrentOnEveryThread) {
  const Current made{imgui_, plot_};
  ASSERT_EQ(Here(), made);
  StepThread worker;
  EXPECT_EQ(CurrentOf(worker), made);

  worker.Run([] {
    ImGui::SetCurrentContext(nullptr);
    ImPlot::SetCurrentContext(nullptr);
  });
  EXPECT_EQ(Here(), (Current{nullptr, nullptr}));
  ImGui::SetCurrentContext(imgui_);
  ImPlot::SetCurrentContext(plot_);
  EXPECT_EQ(CurrentOf(worker), made);
}

TEST_F(CurrentContextTest, AScopeIsItsThreadsAlone) {
  const Current process{imgui_, plot_};
  StepThread worker;
  ImGuiContext* other_imgui = nullptr;
  ImPlotContext* other_plot = nullptr;
  std::optional<ScopedImGuiContext> imgui_scope;
  std::optional<ScopedPlotContext> plot_scope;
  worker.Run([&] {
    imgui_scope.emplace(nullptr);
    plot_scope.emplace(nullptr);
    // Contexts made in a scope become current in the scope only, as none is current there.
    other_imgui = ImGui::CreateContext();
    other_plot = ImPlot::CreateContext();
  });
  EXPECT_EQ(CurrentOf(worker), (Current{other_imgui, other_plot}));
  EXPECT_EQ(Here(), process);

  worker.Run([&] {
    // Scopes nest; Dear ImGui's own switches inside one (DestroyContext's) stay in it.
    ScopedImGuiContext inner(imgui_);
    ImGui::SetCurrentContext(other_imgui);
    ImGui::DestroyContext(other_imgui);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    ImPlot::DestroyContext(other_plot);
  });
  EXPECT_EQ(CurrentOf(worker), (Current{other_imgui, nullptr}));  // the outer scope's, put back
  EXPECT_EQ(Here(), process);

  // The process's context is set from inside a scope only through SetProcess*.
  worker.Run([&] {
    SetProcessImGuiContext(nullptr);
    SetProcessPlotContext(nullptr);
    EXPECT_EQ(ProcessImGuiContext(), nullptr);
    EXPECT_EQ(ProcessPlotContext(), nullptr);
    plot_scope.reset();
    imgui_scope.reset();
  });
  EXPECT_EQ(Here(), (Current{nullptr, nullptr}));
  EXPECT_EQ(CurrentOf(worker), (Current{nullptr, nullptr}));
}

TEST_F(CurrentContextTest, ADestroyedContextIsCurrentNowhere) {
  StepThread worker;
  worker.Run([&] {
    ForgetProcessImGuiContext(imgui_);
    ImGui::DestroyContext(imgui_);
    ImPlot::DestroyContext(plot_);
  });
  imgui_ = nullptr;
  plot_ = nullptr;
  EXPECT_EQ(Here(), (Current{nullptr, nullptr}));

  // Forgetting a context that is not the current one changes nothing.
  ImGuiContext* kept = ImGui::CreateContext();
  ImGuiContext* dropped = nullptr;
  {
    ScopedImGuiContext scope(nullptr);
    dropped = ImGui::CreateContext();
  }
  ForgetProcessImGuiContext(dropped);
  EXPECT_EQ(ImGui::GetCurrentContext(), kept);
  {
    ScopedImGuiContext scope(dropped);
    ImGui::DestroyContext(dropped);
  }
  EXPECT_EQ(CurrentOf(worker).imgui, kept);
  ForgetProcessImGuiContext(kept);
  ImGui::DestroyContext(kept);
  EXPECT_EQ(CurrentOf(worker).imgui, nullptr);
}

}  // namespace
}  // namespace kinevo
