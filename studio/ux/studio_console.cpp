// The Studio Console: storage, the engine log handler and the drawing of the table and the status
// button.
#include "studio/ux/studio_console.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kinevo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/process/never_destroyed.h"

namespace kinevo::studio {
namespace {

constexpr int kWarningLevel = 2;
constexpr int kErrorLevel = 3;
// Topics the Logging menu offers, as in the engine's topic name table.
constexpr int kMenuTopics = 3;
// Scroll distances (pixels) that switch following the newest line off and back on.
constexpr float kScrollUpMargin = 20;
constexpr float kScrollBottomMargin = 15;

std::atomic<kvfLogHandler> g_previous_handler{nullptr};

bool IsDarkTheme() {
  return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
}

ImU32 Opaque(float r, float g, float b) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, 1));
}

ImU32 WarningColor(bool dark) {
  return dark ? Opaque(1.0f, 0.8f, 0.2f) : Opaque(0.7f, 0.45f, 0.0f);
}

ImU32 ErrorColor(bool dark) {
  return dark ? Opaque(1.0f, 0.4f, 0.4f) : Opaque(0.8f, 0.1f, 0.1f);
}

int DecimalDigits(int64_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

size_t Utf8CompleteLength(std::string_view text) {
  // The last character starts at most 3 bytes before the end.
  size_t start = text.size();
  while (start > 0 && text.size() - start < 4 &&
         (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return text.size();
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  if (lead < 0xC0 || lead > 0xF7) return text.size();
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return text.size() - (start - 1) < length ? start - 1 : text.size();
}

namespace {

// The engine's log handler. It runs on whichever thread logs; nothing may escape it, and it keeps
// no object with a destructor alive across the call of the previous handler, which may leave by a
// long jump.
void ConsoleLogHandler(const kvLogRecord* record) {
  if (record) {
    bool pass = static_cast<unsigned>(record->level) > 1 || record->topic <= 0;
    if (!pass) {
      kvLogConfig config{};
      kvu_getLogConfig(&config);
      const int bit = record->topic - 1;
      pass = bit < 32 && ((config.topic_mask >> bit) & 1u) != 0;
    }
    if (pass) {
      try {
        std::string_view text(record->message, strnlen(record->message, kvLOGMESSAGE));
        // A message that fills the record was cut by the engine, maybe inside a character.
        if (text.size() == kvLOGMESSAGE - 1) text = text.substr(0, Utf8CompleteLength(text));
        std::string_view extra =
            record->extra ? std::string_view(record->extra) : std::string_view();
        StudioConsole::Instance().AddMessage(record->level, text, extra);
      } catch (...) {
        // Out of memory: the message is lost, the engine goes on.
      }
    }
  }
  if (kvfLogHandler previous = g_previous_handler.load()) previous(record);
}

// The Logging menu: the engine's log configuration, read when the menu opens and written back
// whole on each change. Runs without the console's lock: the engine may log from these calls.
void LoggingMenu() {
  if (!ImGui::BeginMenu("Logging")) return;
  kvLogConfig config{};
  kvu_getLogConfig(&config);
  bool changed = false;
  bool terminal = config.terminal != 0;
  if (ImGui::Checkbox("Terminal", &terminal)) {
    config.terminal = terminal ? 1 : 0;
    changed = true;
  }
  bool file = config.file != 0;
  if (ImGui::Checkbox("File", &file)) {
    config.file = file ? 1 : 0;
    changed = true;
  }
  ImGui::SeparatorText("Topics");
  for (int i = 0; i < kMenuTopics && i < kvNTOPIC; ++i) {
    bool on = ((config.topic_mask >> i) & 1u) != 0;
    if (ImGui::Checkbox(kvTOPICSTRING[i], &on)) {
      config.topic_mask ^= 1u << i;
      changed = true;
    }
  }
  if (changed) kvu_setLogConfig(&config);
  ImGui::EndMenu();
}

}  // namespace

std::string_view ConsolePrefix(int level) {
  switch (level) {
    case 1:
      return "INFO: ";
    case kWarningLevel:
      return "WARNING: ";
    case kErrorLevel:
      return "ERROR: ";
    default:
      return "DEBUG: ";
  }
}

namespace {
// Made as the library loads; lives until the process ends.
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<StudioConsole> studio_console;
}  // namespace

StudioConsole& StudioConsole::Instance() {
  return *studio_console;
}

// The console's lock is not held across fork(): its log handler may run inside a frame's driver
// work, which a fork waits for. The forking thread never holds it across a call out, so in the
// child a held lock was another thread's, stopped anywhere inside a console call. The child cannot
// tell whether that thread was reading the lines or changing them (a mark of its own would reach
// the child in no set order with its changes), so it drops them, and their counts with them: their
// copy may be half changed. The contexts' follow states go with them, for the same reason. Nothing
// here allocates: both are made anew by the child's first call that uses them (RenewIfLost), and
// the lines read as none until then.
void StudioConsole::ResetInChild() {
  StudioConsole& console = *studio_console;
  if (console.mutex_.try_lock()) {
    console.mutex_.unlock();
    return;
  }
  new (&console.mutex_) std::mutex;
  // The copies are left unfreed and unread: their pointers cannot be trusted.
  console.lost_ = true;
  console.ResetCountsLocked();
}

void StudioConsole::RenewIfLost() {
  if (!lost_) return;
  new (&lines_) std::deque<ConsoleLine>;
  new (&follows_) std::unordered_map<ImGuiContext*, Follow>;
  lost_ = false;
}

std::deque<ConsoleLine>& StudioConsole::LinesToChange() {
  RenewIfLost();
  return lines_;
}

StudioConsole::Follow& StudioConsole::FollowOf(ImGuiContext* context) {
  RenewIfLost();
  auto [found, made] = follows_.try_emplace(context);
  if (!made) return found->second;
  found->second.scroll_pending = true;
  // A context that drew the console before a child's fork handler dropped the states has its hook.
  for (const ImGuiContextHook& hook : context->Hooks) {
    if (hook.Callback == &StudioConsole::ForgetContext) return found->second;
  }
  ImGuiContextHook shutdown;
  shutdown.Type = ImGuiContextHookType_Shutdown;
  shutdown.Callback = &StudioConsole::ForgetContext;
  ImGui::AddContextHook(context, &shutdown);
  return found->second;
}

// On the thread that destroys the context, which draws nothing in it any more.
void StudioConsole::ForgetContext(ImGuiContext* context, ImGuiContextHook*) {
  StudioConsole& console = *studio_console;
  std::lock_guard<std::mutex> lock(console.mutex_);
  console.RenewIfLost();
  console.follows_.erase(context);
}

void StudioConsole::AddMessage(int level, std::string_view text, std::string_view extra) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++messages_;
  if (level == kWarningLevel) ++warnings_;
  if (level > kWarningLevel) ++errors_;
  AppendLines(level, ConsolePrefix(level), text);
  if (!extra.empty()) AppendLines(level, {}, extra);
  for (auto& [context, follow] : follows_) {
    if (follow.auto_scroll) follow.scroll_pending = true;
  }
}

void StudioConsole::AppendLines(int level, std::string_view prefix, std::string_view text) {
  size_t pos = 0;
  bool first = true;
  while (true) {
    size_t end = text.find('\n', pos);
    const bool more = end != std::string_view::npos;
    if (!more) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() && !first && !more) break;

    ConsoleLine entry;
    entry.level = level;
    if (first && !prefix.empty() && line.substr(0, prefix.size()) != prefix) {
      entry.text.reserve(prefix.size() + line.size());
      entry.text = prefix;
    }
    entry.text += line;
    std::deque<ConsoleLine>& lines = LinesToChange();
    line_bytes_ += entry.text.size() + kLineOverhead;
    lines.push_back(std::move(entry));

    while (lines.size() >= 2 && line_bytes_ > byte_budget_) {
      line_bytes_ -= lines.front().text.size() + kLineOverhead;
      lines.pop_front();
      ++dropped_;
    }
    if (!more) break;
    pos = end + 1;
    first = false;
  }
}

std::vector<std::string> StudioConsole::GetLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  if (lost_) return out;
  out.reserve(lines_.size());
  for (const ConsoleLine& line : lines_) out.push_back(line.text);
  return out;
}

ConsoleCounts StudioConsole::GetCounts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ConsoleCounts{messages_, warnings_, errors_};
}

void StudioConsole::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

void StudioConsole::ClearLocked() {
  LinesToChange().clear();
  ResetCountsLocked();
  for (auto& [context, follow] : follows_) follow = Follow();
}

void StudioConsole::ResetCountsLocked() {
  line_bytes_ = 0;
  dropped_ = 0;
  messages_ = 0;
  warnings_ = 0;
  errors_ = 0;
}

void StudioConsole::SetByteBudget(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  byte_budget_ = bytes;
}

uint64_t StudioConsole::line_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return line_bytes_;
}

int64_t StudioConsole::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void StudioConsole::DrawTable() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const bool mono = atlas && atlas->Fonts.Size > 1;
  if (mono) ImGui::PushFont(atlas->Fonts[1], atlas->Fonts[1]->LegacySize);

  std::string copy_text;
  bool copy_requested = false;
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                     ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_RowBg;
  const bool visible = ImGui::BeginTable("##ConsoleTable", 2, kFlags, ImVec2(0, 0));
  if (visible) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiContext* const context = ImGui::GetCurrentContext();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Follow& follow = FollowOf(context);
      const float y = ImGui::GetScrollY();
      const float ymax = ImGui::GetScrollMaxY();
      if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && io.MouseWheel > 0) {
        follow.auto_scroll = false;
      } else if (y < follow.last_scroll_max - kScrollUpMargin) {
        follow.auto_scroll = false;
      } else if (y >= ymax - kScrollBottomMargin) {
        follow.auto_scroll = true;
      }
      follow.last_scroll_max = ymax;
    }

    // The context menu runs without the lock: Clear and Copy All take it themselves, and the
    // engine may log from inside the Logging menu's calls.
    if (ImGui::BeginPopupContextWindow("##ConsoleContext")) {
      if (ImGui::MenuItem("Clear")) Clear();
      if (ImGui::MenuItem("Copy All")) {
        std::lock_guard<std::mutex> lock(mutex_);
        copy_text.reserve(static_cast<size_t>(line_bytes_));
        for (const ConsoleLine& line : LinesToChange()) {
          copy_text += line.text;
          copy_text += '\n';
        }
        copy_requested = true;
      }
      LoggingMenu();
      ImGui::EndPopup();
    }

    std::lock_guard<std::mutex> lock(mutex_);
    const std::deque<ConsoleLine>& lines = LinesToChange();
    const int64_t count = static_cast<int64_t>(lines.size());
    const int digits = std::max(3, DecimalDigits(dropped_ + count));
    const float digit_width = std::ceil(ImGui::CalcTextSize("0").x);
    ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed,
                            static_cast<float>(digits + 1) * digit_width);
    ImGui::TableSetupColumn("Log", ImGuiTableColumnFlags_WidthStretch);

    Follow& follow = FollowOf(context);
    const bool scroll_now = follow.auto_scroll && follow.scroll_pending && count > 0;
    follow.scroll_pending = false;

    const bool dark = IsDarkTheme();
    const ImU32 warning_color = WarningColor(dark);
    const ImU32 error_color = ErrorColor(dark);
    const ImU32 number_color = ImGui::GetColorU32(ImGuiCol_TextDisabled);

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<int64_t>(count, INT32_MAX)));
    if (scroll_now) clipper.IncludeItemByIndex(clipper.ItemsCount - 1);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const ConsoleLine& line = lines[static_cast<size_t>(i)];
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::PushStyleColor(ImGuiCol_Text, number_color);
        ImGui::Text("%lld", static_cast<long long>(dropped_ + i + 1));
        ImGui::PopStyleColor();
        ImGui::TableSetColumnIndex(1);
        const bool colored = line.level >= kWarningLevel;
        if (colored) {
          ImGui::PushStyleColor(ImGuiCol_Text,
                                line.level == kWarningLevel ? warning_color : error_color);
        }
        ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
        if (colored) ImGui::PopStyleColor();
        if (scroll_now && i == clipper.ItemsCount - 1) ImGui::SetScrollHereY(1.0f);
      }
    }
    clipper.End();
  }
  // Ended once the lock of the rows is released, at the end of the block above.
  if (visible) ImGui::EndTable();
  if (copy_requested) ImGui::SetClipboardText(copy_text.c_str());
  if (mono) ImGui::PopFont();
}

void StudioConsole::DrawStatusButton(bool& show_console) {
  ConsoleCounts counts = GetCounts();
  char label[128];
  std::snprintf(label, sizeof(label), "Logs: %lld | Warnings: %lld | Errors: %lld###ConsoleStatus",
                static_cast<long long>(counts.messages), static_cast<long long>(counts.warnings),
                static_cast<long long>(counts.errors));

  const float scale = ImGui::GetStyle().FontScaleDpi;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8 * scale, 2 * scale));
  int colors = 0;
  const bool dark = IsDarkTheme();
  if (counts.errors > 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, ErrorColor(dark));
    ++colors;
  } else if (counts.warnings > 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, WarningColor(dark));
    ++colors;
  }
  if (show_console) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_ButtonActive]);
    ++colors;
  }
  if (ImGui::Button(label)) show_console = !show_console;
  ImGui::SetItemTooltip("%s", show_console ? "Minimize Console to Status Bar" : "Open Console");
  ImGui::PopStyleColor(colors);
  ImGui::PopStyleVar();
}

void InitConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    StudioConsole::Instance();
    g_previous_handler.store(kvu_setLogHandler(&ConsoleLogHandler));
  });
}

}  // namespace kinevo::studio
