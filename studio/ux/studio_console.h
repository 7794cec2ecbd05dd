// The Studio Console: a process-wide, size-bounded log of engine messages and messages from
// Python, drawn as a Dear ImGui table with a status-bar summary. Each Dear ImGui context that draws
// the table scrolls it on its own, and follows new lines on its own.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ImGuiContext;
struct ImGuiContextHook;

namespace kinevo {
template <typename T>
class NeverDestroyed;
}  // namespace kinevo

namespace kinevo::studio {

struct ConsoleCounts {
  int64_t messages = 0;
  int64_t warnings = 0;
  int64_t errors = 0;
};

struct ConsoleLine {
  int level = 0;
  std::string text;
};

class StudioConsole {
 public:
  static constexpr uint64_t kDefaultByteBudget = uint64_t{64} << 20;
  // Bytes charged per line on top of its text.
  static constexpr uint64_t kLineOverhead = 40;

  // The process-wide console, made as the library loads and never destroyed.
  static StudioConsole& Instance();

  // Adds one message: counts it by level and appends its lines, the first with the level's prefix,
  // then the lines of `extra` (when not empty) without a prefix.
  void AddMessage(int level, std::string_view text, std::string_view extra);
  // Every line's text, oldest first.
  std::vector<std::string> GetLines() const;
  ConsoleCounts GetCounts() const;
  // Empties the console and resets its counters and every context's scroll state.
  void Clear();

  // The bound on the charged bytes of the lines held. Lowering it evicts at the next line.
  void SetByteBudget(uint64_t bytes);
  uint64_t line_bytes() const;
  int64_t dropped() const;

  // Draws the console table into the current Dear ImGui window, scrolled as the current context
  // follows the lines.
  void DrawTable();
  // Draws the status-bar button; a click toggles `show_console`.
  void DrawStatusButton(bool& show_console);

  // The fork handler of the child made by fork(), registered as the library loads: a lock held by
  // another thread of the parent is made anew, and the lines are dropped with their counts (that
  // thread may have been changing them, and the child's copy may be half changed), and so is every
  // context's scroll state. It allocates nothing.
  static void ResetInChild();

 private:
  friend class NeverDestroyed<StudioConsole>;
  friend struct ConsoleTestAccess;  // the tests hold the lock as another thread's call does
  StudioConsole() = default;

  // How one context's table follows new lines.
  struct Follow {
    bool auto_scroll = true;      // the table follows new lines
    bool scroll_pending = false;  // a line came while following: scroll down at the next draw
    float last_scroll_max = 0;    // the table's largest scroll offset at its last draw
  };

  // Callers hold mutex_.
  void AppendLines(int level, std::string_view prefix, std::string_view text);
  void ClearLocked();
  void ResetCountsLocked();
  // Makes the lines and the follow states anew when a child's fork handler dropped them (lost_).
  void RenewIfLost();
  // The lines, made anew first when they were dropped.
  std::deque<ConsoleLine>& LinesToChange();
  // The follow state of `context`, made at its first draw: following, with every line new to it.
  // It goes with the context (ForgetContext, the context's shutdown hook).
  Follow& FollowOf(ImGuiContext* context);
  static void ForgetContext(ImGuiContext* context, ImGuiContextHook* hook);

  uint64_t byte_budget_ = kDefaultByteBudget;
  mutable std::mutex mutex_;
  std::deque<ConsoleLine> lines_;
  std::unordered_map<ImGuiContext*, Follow> follows_;
  bool lost_ = false;  // lines_ and follows_ are dropped copies, never read nor freed
  uint64_t line_bytes_ = 0;
  int64_t dropped_ = 0;
  int64_t messages_ = 0;
  int64_t warnings_ = 0;
  int64_t errors_ = 0;
};

// Installs the console's engine log handler once per process, chained to the handler it replaces.
// Later calls do nothing.
void InitConsole();

// The length of `text` without a UTF-8 character cut short at its end (a text cut at a byte
// limit); the whole length when its last character is complete or not UTF-8 at all.
size_t Utf8CompleteLength(std::string_view text);

// The prefix of a message's first line at `level`.
std::string_view ConsolePrefix(int level);

}  // namespace kinevo::studio
