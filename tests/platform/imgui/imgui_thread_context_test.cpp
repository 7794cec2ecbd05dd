#include "platform/imgui/imgui_thread_context.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/plot/plot.h"

namespace kinevo {
namespace {

// A thread that stays alive between the steps the test hands it, each run to its end before
// Run returns, so that what a step made current is still current at the next.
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

Current CurrentOf(StepThread& thread) {
  Current current{};
  thread.Run([&] { current = {ImGui::GetCurrentContext(), ImPlot::GetCurrentContext()}; });
  return current;
}

class ThreadContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::SetCurrentContext(nullptr);
    ImPlot::SetCurrentContext(nullptr);
    imgui_ = ImGui::CreateContext();
    plot_ = ImPlot::CreateContext();
  }
  void TearDown() override {
    if (imgui_) {
      ForgetImGuiContextOnEveryThread(imgui_);
      ImGui::DestroyContext(imgui_);
    }
    if (plot_) ImPlot::DestroyContext(plot_);
  }
  ImGuiContext* imgui_ = nullptr;
  ImPlotContext* plot_ = nullptr;
};

TEST_F(ThreadContextTest, EachThreadHasItsOwnCurrentContexts) {
  const Current mine{imgui_, plot_};
  ASSERT_EQ((Current{ImGui::GetCurrentContext(), ImPlot::GetCurrentContext()}), mine);

  StepThread worker;
  EXPECT_EQ(CurrentOf(worker), (Current{nullptr, nullptr}));  // made current here, not there

  ImGuiContext* other_imgui = nullptr;
  ImPlotContext* other_plot = nullptr;
  worker.Run([&] {
    // New contexts become current on a thread that has none, and only there.
    other_imgui = ImGui::CreateContext();
    other_plot = ImPlot::CreateContext();
  });
  EXPECT_EQ(CurrentOf(worker), (Current{other_imgui, other_plot}));
  EXPECT_EQ((Current{ImGui::GetCurrentContext(), ImPlot::GetCurrentContext()}), mine);

  worker.Run([&] {
    ImPlot::DestroyContext(other_plot);
    ImGui::DestroyContext(other_imgui);
  });
  EXPECT_EQ(CurrentOf(worker), (Current{nullptr, nullptr}));
  EXPECT_EQ((Current{ImGui::GetCurrentContext(), ImPlot::GetCurrentContext()}), mine);
}

TEST_F(ThreadContextTest, ADestroyedContextIsCurrentOnNoThread) {
  StepThread holder, bystander;
  ImGuiContext* kept_imgui = ImGui::CreateContext();
  ImPlotContext* kept_plot = ImPlot::CreateContext();
  holder.Run([&] {
    ImGui::SetCurrentContext(imgui_);
    ImPlot::SetCurrentContext(plot_);
  });
  bystander.Run([&] {
    ImGui::SetCurrentContext(kept_imgui);
    ImPlot::SetCurrentContext(kept_plot);
  });
  {
    // A thread that made the contexts current and ended is no longer on record.
    std::thread([&] {
      ImGui::SetCurrentContext(imgui_);
      ImPlot::SetCurrentContext(plot_);
    }).join();
  }

  ForgetImGuiContextOnEveryThread(imgui_);
  ImGui::DestroyContext(imgui_);
  imgui_ = nullptr;
  ImPlot::DestroyContext(plot_);
  plot_ = nullptr;

  EXPECT_EQ(CurrentOf(holder), (Current{nullptr, nullptr}));
  EXPECT_EQ(CurrentOf(bystander), (Current{kept_imgui, kept_plot}));
  EXPECT_EQ((Current{ImGui::GetCurrentContext(), ImPlot::GetCurrentContext()}),
            (Current{nullptr, nullptr}));

  ForgetImGuiContextOnEveryThread(kept_imgui);
  ImGui::DestroyContext(kept_imgui);
  ImPlot::DestroyContext(kept_plot);
  EXPECT_EQ(CurrentOf(bystander), (Current{nullptr, nullptr}));
}

}  // namespace
}  // namespace kinevo
