// Helpers of the Studio interface tests: a headless Dear ImGui context that plays its renderer,
// temporary folders, a scoped environment variable and a catcher of engine log records.
#pragma once

#include <imgui.h>
#include <kinevo/kinevo.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kinevo::testing {

// A Dear ImGui context made current for the test's lifetime, 800 x 600, answering the 1.92 texture
// requests itself. Frames are begun and ended explicitly.
class HeadlessImGui {
 public:
  HeadlessImGui();
  ~HeadlessImGui();
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  ImGuiContext* context() const { return context_; }
  void NewFrame();
  void EndFrame();  // renders and serves the texture requests
  // Writes the last rendered frame as a PNG (software rasteriser of the draw lists; flat colours).
  void SavePng(const std::string& path) const;

 private:
  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
};

// Frames driven with injected mouse input. `draw` submits the frame's content.
using DrawFn = std::function<void()>;
void RunFrame(HeadlessImGui& ui, const DrawFn& draw);
// Moves the mouse to `pos` and clicks `button` (press in one frame, release in the next).
void Click(HeadlessImGui& ui, const DrawFn& draw, ImVec2 pos, int button = 0);
// Moves the mouse along the segment from `from` to `to` in steps of `step` pixels, one frame per
// position, until the item `id` is hovered. Returns that position.
std::optional<ImVec2> FindHover(HeadlessImGui& ui, const DrawFn& draw, ImGuiID id, ImVec2 from,
                                ImVec2 to, float step = 2);

// A fresh folder under the build's temporary area, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Catches the log records of the calling thread (warnings included) while it lives.
class LogCatcher {
 public:
  LogCatcher();
  ~LogCatcher();
  std::vector<std::string> messages() const;

 private:
  static void Handle(const kvLogRecord* record);
  kvfLogHandler previous_ = nullptr;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace kinevo::testing
