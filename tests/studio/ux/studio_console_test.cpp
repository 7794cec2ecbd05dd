// The Studio Console: lines, prefixes, counting, eviction, the engine log handler, concurrent
// logging and the table with its context menu.
#include "studio/ux/studio_console.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kinevo.h>
#include <kinevo/kvtest.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/imgui/imgui_current_context.h"
#include "studio/ux/studio_fonts.h"
#include "studio/ux/themes.h"
#include "tests/forked_child.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {

struct ConsoleTestAccess {
  static std::mutex& mutex(StudioConsole& console) { return console.mutex_; }
  // The contexts whose follow state the console keeps.
  static size_t follows(StudioConsole& console) {
    std::lock_guard<std::mutex> lock(console.mutex_);
    return console.lost_ ? 0 : console.follows_.size();
  }
  // How many hooks of `context` forget its follow state when it goes.
  static int forget_hooks(ImGuiContext* context) {
    int count = 0;
    for (const ImGuiContextHook& hook : context->Hooks) {
      count += hook.Callback == &StudioConsole::ForgetContext;
    }
    return count;
  }
};

namespace {

using kinevo::testing::Click;
using kinevo::testing::FindHover;
using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;
using Lines = std::vector<std::string>;

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    console().SetByteBudget(StudioConsole::kDefaultByteBudget);
    console().Clear();
  }
  void TearDown() override {
    console().SetByteBudget(StudioConsole::kDefaultByteBudget);
    console().Clear();
  }
  static StudioConsole& console() { return StudioConsole::Instance(); }
};

TEST_F(Console, LevelsPrefixesAndCounts) {
  struct Case {
    int level;
    const char* text;
    const char* line;
    int64_t warnings;
    int64_t errors;
  } cases[] = {
      {0, "a", "DEBUG: a", 0, 0},
      {1, "hello", "INFO: hello", 0, 0},
      {2, "w", "WARNING: w", 1, 0},
      {3, "e", "ERROR: e", 0, 1},
      {4, "x", "DEBUG: x", 0, 1},
      {-1, "n", "DEBUG: n", 0, 0},
      {3, "ERROR: once", "ERROR: once", 0, 1},
      {0, "", "DEBUG: ", 0, 0},
  };
  for (const Case& c : cases) {
    console().Clear();
    console().AddMessage(c.level, c.text, "");
    EXPECT_EQ(console().GetLines(), Lines{c.line}) << c.level << " " << c.text;
    ConsoleCounts counts = console().GetCounts();
    EXPECT_EQ(counts.messages, 1);
    EXPECT_EQ(counts.warnings, c.warnings);
    EXPECT_EQ(counts.errors, c.errors);
  }
}

TEST_F(Console, LineSplitting) {
  struct Case {
    int level;
    std::string text;
    std::string extra;
    Lines lines;
  } cases[] = {
      {2, "a\r\nb\n", "", {"WARNING: a", "b"}},
      {1, "a\n\nb", "", {"INFO: a", "", "b"}},
      {1, "\nb", "", {"INFO: ", "b"}},
      {1, "a\n", "", {"INFO: a"}},
      {1, "a\r", "", {"INFO: a"}},
      {1, "a", "x\ny\n", {"INFO: a", "x", "y"}},
      {1, "INFO: a\nINFO: b", "", {"INFO: a", "INFO: b"}},
  };
  for (const Case& c : cases) {
    console().Clear();
    console().AddMessage(c.level, c.text, c.extra);
    EXPECT_EQ(console().GetLines(), c.lines) << c.text;
    EXPECT_EQ(console().GetCounts().messages, 1);
  }
}

TEST(ConsoleText, Utf8CompleteLengthDropsOnlyACharacterCutShort) {
  const struct {
    std::string text;
    size_t length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"ab\xc3\xa9", 4},          // complete two-byte character
      {"ab\xc3", 2},              // lead byte only
      {"ab\xe2\x82", 2},          // three-byte character cut after two
      {"ab\xe2\x82\xac", 5},      // complete
      {"ab\xf0\x9f\x98", 2},      // four-byte character cut after three
      {"ab\xf0\x9f\x98\x80", 6},  // complete
      {"ab\x80\x80\x80\x80", 6},  // stray continuation bytes: not a cut character
      {"\xff", 1},                // not UTF-8 at all
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8CompleteLength(c.text), c.length) << c.text;
}

TEST_F(Console, EvictionKeepsTheNewestLineAndCountsDropped) {
  console().SetByteBudget(100);
  console().AddMessage(1, "first", "");   // 6 + 5 + 40 = 51
  console().AddMessage(1, "second", "");  // 52: together over 100
  EXPECT_EQ(console().GetLines(), Lines{"INFO: second"});
  EXPECT_EQ(console().dropped(), 1);
  EXPECT_EQ(console().line_bytes(), 52u);

  // A line alone over the budget still stays, as the only line.
  const std::string big(500, 'x');
  console().AddMessage(0, big, "");
  EXPECT_EQ(console().GetLines(), Lines{"DEBUG: " + big});
  EXPECT_EQ(console().dropped(), 2);

  // Every line of a message counts on its own.
  console().SetByteBudget(1);
  console().AddMessage(1, "a\nb\nc", "");
  EXPECT_EQ(console().GetLines(), Lines{"c"});
  EXPECT_EQ(console().dropped(), 5);
  EXPECT_EQ(console().GetCounts().messages, 4);

  console().Clear();
  EXPECT_EQ(console().dropped(), 0);
  EXPECT_EQ(console().line_bytes(), 0u);
  EXPECT_TRUE(console().GetLines().empty());
}

// A handler standing before the console's: counts what reaches it.
std::atomic<int> g_previous_calls{0};
void PreviousHandler(const kvLogRecord*) {
  ++g_previous_calls;
}

TEST_F(Console, HandlerInstalledOnceChainedAndFilteredByTopic) {
  // The console's handler must chain to whatever was installed before it; install ours first.
  kvfLogHandler before = kvu_setLogHandler(&PreviousHandler);
  ASSERT_EQ(before, nullptr) << "another test installed a global handler";
  std::thread a([] { InitConsole(); });
  std::thread b([] { InitConsole(); });
  a.join();
  b.join();
  InitConsole();
  const kvfLogHandler installed = _kvPRIVATE_getGlobalLogHandler();
  EXPECT_NE(installed, &PreviousHandler);

  kvLogConfig saved{};
  kvu_getLogConfig(&saved);
  kvLogConfig config = saved;
  config.terminal = 0;
  config.topic_mask = 0;
  kvu_setLogConfig(&config);

  g_previous_calls = 0;
  kvu_message(1, 0, nullptr, nullptr, "no topic %d", 1);
  kvu_message(1, 2, nullptr, nullptr, "topic two off");
  kvu_message(2, 2, nullptr, nullptr, "warning passes");
  kvu_message(-5, 2, nullptr, nullptr, "negative passes");
  config.topic_mask = 1u << 1;
  kvu_setLogConfig(&config);
  kvu_message(0, 2, nullptr, nullptr, "topic two on");
  kvu_message(0, 99, nullptr, nullptr, "topic far out");
  EXPECT_EQ(console().GetLines(), (Lines{"INFO: no topic 1", "WARNING: warning passes",
                                         "DEBUG: negative passes", "DEBUG: topic two on"}));
  EXPECT_EQ(g_previous_calls.load(), 6);
  kvu_setLogConfig(&saved);
}

TEST_F(Console, NativeThreadsLogWhileReaders) {
  InitConsole();
  kvLogConfig saved{};
  kvu_getLogConfig(&saved);
  kvLogConfig quiet = saved;
  quiet.terminal = 0;
  kvu_setLogConfig(&quiet);
  console().SetByteBudget(4096);

  constexpr int kThreads = 4;
  constexpr int kMessages = 500;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      Lines lines = console().GetLines();
      for (const std::string& line : lines) ASSERT_EQ(line.rfind("WARNING: t", 0), 0u);
      console().GetCounts();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kMessages; ++i) kvu_warning("t%d m%d", t, i);
    });
  }
  for (std::thread& w : writers) w.join();
  stop = true;
  reader.join();
  ConsoleCounts counts = console().GetCounts();
  EXPECT_EQ(counts.messages, kThreads * kMessages);
  EXPECT_EQ(counts.warnings, kThreads * kMessages);
  EXPECT_LE(console().line_bytes(), 4096u);
  EXPECT_EQ(console().dropped() + static_cast<int64_t>(console().GetLines().size()),
            kThreads * kMessages);
  kvu_setLogConfig(&saved);
}

// A thread of the parent inside a console call at the fork (holding its lock, reading the lines or
// changing them: the child cannot tell which): the child's console calls go on, starting from no
// lines and no counts, since their copy may be half changed.
TEST_F(Console, AChildForkedInsideAnotherThreadsCallUsesTheConsole) {
  // Lines of every level, and lines dropped for the byte budget.
  console().SetByteBudget(2 * (StudioConsole::kLineOverhead + 16));
  for (int level = 1; level <= 3; ++level) console().AddMessage(level, "before the fork", {});
  ASSERT_GT(console().dropped(), 0);
  const ConsoleCounts before = console().GetCounts();
  std::mutex& lock = ConsoleTestAccess::mutex(console());
  const int child = kinevo::testing::RunForkedWhileAnotherThreadHolds(
      [&] { lock.lock(); }, [&] { lock.unlock(); },
      [&] {
        const ConsoleCounts dropped = console().GetCounts();
        if (!console().GetLines().empty() || dropped.messages || dropped.warnings ||
            dropped.errors || console().dropped() || console().line_bytes()) {
          return 1;
        }
        console().AddMessage(2, "in the child", {});
        if (console().GetLines() != Lines{"WARNING: in the child"}) return 2;
        const ConsoleCounts counts = console().GetCounts();
        return counts.messages == 1 && counts.warnings == 1 && counts.errors == 0 ? 0 : 3;
      });
  EXPECT_EQ(child, 0);
  EXPECT_EQ(console().GetLines(), Lines{"ERROR: before the fork"});
  const ConsoleCounts after = console().GetCounts();
  EXPECT_EQ(std::tie(after.messages, after.warnings, after.errors),
            std::tie(before.messages, before.warnings, before.errors));
}

// ---- drawing ----

// Whether the last frame of window `name` drew any vertex in colour `col`.
bool WindowDrawsColor(const char* name, ImU32 col) {
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (!window) return false;
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    if (v.col == col) return true;
  }
  return false;
}

class ConsoleGui : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 2);
    SetupTheme(GuiTheme::DARK);
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(10, 10));
      ImGui::SetNextWindowSize(ImVec2(600, 300));
      ImGui::Begin("Console");
      console().DrawTable();
      table_window_ = ImGui::GetCurrentContext()->HoveredWindow;
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(10, 330));
      ImGui::Begin("Status");
      console().DrawStatusButton(show_console_);
      status_rect_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::End();
    };
  }

  HeadlessImGui ui_;
  kinevo::testing::DrawFn draw_;
  bool show_console_ = false;
  ImRect status_rect_;
  ImGuiWindow* table_window_ = nullptr;
};

TEST_F(ConsoleGui, DrawsRowsAndClearFromTheContextMenuDoesNotDeadlock) {
  for (int i = 0; i < 40; ++i) console().AddMessage(i % 4, "line " + std::to_string(i), "");
  RunFrame(ui_, draw_);
  RunFrame(ui_, draw_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/console_table.png");

  // Right-click the table, then find and click "Clear" in the popup.
  Click(ui_, draw_, ImVec2(300, 150), 1);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty()) << "no context menu";
  ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  RunFrame(ui_, draw_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/console_context_menu.png");
  const float x = popup->Pos.x + 15;
  auto pos = FindHover(ui_, draw_, ImHashStr("Clear", 0, popup->ID), ImVec2(x, popup->Pos.y),
                       ImVec2(x, popup->Pos.y + popup->Size.y));
  ASSERT_TRUE(pos.has_value()) << "no Clear item";
  Click(ui_, draw_, *pos);
  EXPECT_TRUE(console().GetLines().empty());
  EXPECT_EQ(console().GetCounts().messages, 0);

  // Numbering starts at 1 again.
  console().AddMessage(1, "after", "");
  RunFrame(ui_, draw_);
  EXPECT_EQ(console().GetLines(), Lines{"INFO: after"});
}

TEST_F(ConsoleGui, StatusButtonTogglesAndTakesTheErrorColour) {
  console().AddMessage(3, "boom", "");
  RunFrame(ui_, draw_);
  EXPECT_TRUE(
      WindowDrawsColor("Status", ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.4f, 0.4f, 1))));
  console().Clear();
  console().AddMessage(2, "careful", "");
  RunFrame(ui_, draw_);
  EXPECT_TRUE(
      WindowDrawsColor("Status", ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.8f, 0.2f, 1))));
  EXPECT_FALSE(show_console_);
  Click(ui_, draw_, status_rect_.GetCenter());
  EXPECT_TRUE(show_console_);
  Click(ui_, draw_, status_rect_.GetCenter());
  EXPECT_FALSE(show_console_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/console_status.png");
}

TEST_F(ConsoleGui, LineNumbersStayAbsoluteAcrossEvictions) {
  console().SetByteBudget(1);
  for (int i = 0; i < 1234; ++i) console().AddMessage(1, "n", "");
  RunFrame(ui_, draw_);
  RunFrame(ui_, draw_);
  EXPECT_EQ(console().dropped(), 1233);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/console_evicted.png");
}

// ---- following new lines, in each context on its own ----

constexpr ImVec2 kConsolePos(10, 10);
constexpr ImVec2 kConsoleSize(400, 300);

void DrawConsoleWindow() {
  ImGui::SetNextWindowPos(kConsolePos);
  ImGui::SetNextWindowSize(kConsoleSize);
  ImGui::Begin("Console");
  StudioConsole::Instance().DrawTable();
  ImGui::End();
}

// The scrolling region of the console table of the current context's last frame.
const ImGuiWindow* ConsoleTableRegion() {
  const ImGuiWindow* console = ImGui::FindWindowByName("Console");
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (console && window->ParentWindow == console) return window;
  }
  return nullptr;
}

// Whether the console table of `ui`'s last frame shows its newest line: scrolled to the end of
// more lines than it holds.
bool ShowsNewestLine(HeadlessImGui& ui) {
  ImGui::SetCurrentContext(ui.context());
  const ImGuiWindow* region = ConsoleTableRegion();
  return region && region->ScrollMax.y > 0 && region->Scroll.y == region->ScrollMax.y;
}

class ConsoleFollow : public Console {
 protected:
  // A line, then a frame of each interface; two frames more each let their scrolling settle.
  void AddLinesDrawingEach(std::initializer_list<HeadlessImGui*> uis, int lines) {
    for (int i = 0; i < lines; ++i) {
      console().AddMessage(1, "line " + std::to_string(++added_), "");
      for (HeadlessImGui* ui : uis) RunFrame(*ui, &DrawConsoleWindow);
    }
    for (int i = 0; i < 2; ++i) {
      for (HeadlessImGui* ui : uis) RunFrame(*ui, &DrawConsoleWindow);
    }
  }

  int added_ = 0;
};

TEST_F(ConsoleFollow, EachContextFollowsNewLinesAndStopsFollowingOnItsOwn) {
  HeadlessImGui a, b;
  AddLinesDrawingEach({&a, &b}, 40);
  EXPECT_TRUE(ShowsNewestLine(a));
  EXPECT_TRUE(ShowsNewestLine(b));

  // A context opened after the lines came follows them too.
  HeadlessImGui later;
  AddLinesDrawingEach({&later}, 0);
  EXPECT_TRUE(ShowsNewestLine(later));

  // The wheel turned up over a's table stops a following, and only a.
  ImGui::SetCurrentContext(a.context());
  ImGui::GetIO().AddMousePosEvent(kConsolePos.x + 100, kConsolePos.y + 100);
  RunFrame(a, &DrawConsoleWindow);
  ImGui::GetIO().AddMouseWheelEvent(0, 1);
  RunFrame(a, &DrawConsoleWindow);
  AddLinesDrawingEach({&a, &b, &later}, 5);
  EXPECT_FALSE(ShowsNewestLine(a));
  EXPECT_TRUE(ShowsNewestLine(b));
  EXPECT_TRUE(ShowsNewestLine(later));
}

TEST_F(ConsoleFollow, StateGoesWithItsContextOnEveryThread) {
  const size_t kept = ConsoleTestAccess::follows(console());
  {
    HeadlessImGui ui;
    RunFrame(ui, &DrawConsoleWindow);
    EXPECT_EQ(ConsoleTestAccess::follows(console()), kept + 1);
    RunFrame(ui, &DrawConsoleWindow);
    EXPECT_EQ(ConsoleTestAccess::forget_hooks(ui.context()), 1);
  }
  EXPECT_EQ(ConsoleTestAccess::follows(console()), kept);

  // Contexts of their own, made, drawn and destroyed on two threads at once while lines come.
  console().SetByteBudget(4096);
  std::atomic<bool> drawing{true};
  std::thread lines([&] {
    for (int i = 0; drawing; ++i) {
      console().AddMessage(1, "line " + std::to_string(i), "");
      std::this_thread::yield();
    }
  });
  auto draw_contexts = [] {
    ScopedImGuiContext own(nullptr);
    for (int round = 0; round < 20; ++round) {
      HeadlessImGui ui;
      AddBuiltInFontIfNone();  // Dear ImGui's own unpacking of it is not for two threads at once
      for (int frame = 0; frame < 5; ++frame) RunFrame(ui, &DrawConsoleWindow);
    }
  };
  std::thread first(draw_contexts), second(draw_contexts);
  first.join();
  second.join();
  drawing = false;
  lines.join();
  EXPECT_EQ(ConsoleTestAccess::follows(console()), kept);
}

// A child forked while another thread is inside a console call drops the contexts' follow states
// with the lines; a context of the parent draws the console in the child and follows anew.
TEST_F(ConsoleFollow, AChildForkedInsideAnotherThreadsCallFollowsAnew) {
  HeadlessImGui ui;
  AddLinesDrawingEach({&ui}, 30);
  ASSERT_GT(ConsoleTestAccess::follows(console()), 0u);
  std::mutex& lock = ConsoleTestAccess::mutex(console());
  const int child = kinevo::testing::RunForkedWhileAnotherThreadHolds(
      [&] { lock.lock(); }, [&] { lock.unlock(); },
      [&] {
        if (ConsoleTestAccess::follows(console()) != 0) return 1;
        AddLinesDrawingEach({&ui}, 30);
        if (ConsoleTestAccess::follows(console()) != 1) return 2;
        if (ConsoleTestAccess::forget_hooks(ui.context()) != 1) return 3;
        return ShowsNewestLine(ui) ? 0 : 4;
      });
  EXPECT_EQ(child, 0);
}

}  // namespace
}  // namespace kinevo::studio
