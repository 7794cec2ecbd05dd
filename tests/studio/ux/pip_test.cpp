#include "studio/ux/pip.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

TEST(PipPictureSize, AspectRatioOrSquare) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float aspect, h;
  };
  for (const Case& c : {Case{2, 150}, Case{1, 300}, Case{0, 300}, Case{-1, 300}, Case{nan, 300},
                        Case{inf, 0}, Case{1e-45f, 300}}) {
    const PipImageSize size = PipPictureSize(300, c.aspect);
    EXPECT_EQ(size.w, 300) << c.aspect;
    EXPECT_EQ(size.h, c.h) << c.aspect;
  }
}

class Pip : public ::testing::Test {
 protected:
  // One frame of pip_gui in a window 340 wide; returns the number of images drawn.
  int Frame(const std::vector<PipSource>& sources, std::vector<PipState>* pips) {
    int images = 0;
    RunFrame(ui_, [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(340, 500));
      ImGui::Begin("Pictures", nullptr, ImGuiWindowFlags_NoScrollbar);
      const kinevo::testing::StackSizes before = kinevo::testing::StackSizes::Capture();
      pip_gui(sources, pips);
      EXPECT_EQ(kinevo::testing::StackSizes::Capture(), before);
      for (const ImDrawCmd& cmd : ImGui::GetWindowDrawList()->CmdBuffer) {
        images += cmd.TexRef.GetTexID() >= 1000;
      }
      ImGui::End();
    });
    return images;
  }

  HeadlessImGui ui_;
};

TEST_F(Pip, ListSemantics) {
  std::vector<PipState> pips;
  // No sources: nothing drawn, nothing changed.
  Frame({}, &pips);
  EXPECT_TRUE(pips.empty());
  pips.push_back(PipState{3, 9});
  Frame({}, &pips);
  ASSERT_EQ(pips.size(), 1u);
  EXPECT_EQ(pips[0].camera, 3);

  // One source and no views: one view on it, with its texture.
  pips.clear();
  const std::vector<PipSource> one = {{"main", 1001, 1.0f}};
  Frame(one, &pips);
  ASSERT_EQ(pips.size(), 1u);
  EXPECT_EQ(pips[0].camera, 0);
  EXPECT_EQ(pips[0].texture, 1001u);

  // Source indexes outside the list are clamped into it.
  const std::vector<PipSource> two = {{"a", 1001, 1.0f}, {"b", 1002, 2.0f}};
  pips = {PipState{5, 0}, PipState{-4, 0}};
  const int images = Frame(two, &pips);
  ASSERT_EQ(pips.size(), 2u);
  EXPECT_EQ(pips[0].camera, 1);
  EXPECT_EQ(pips[0].texture, 1002u);
  EXPECT_EQ(pips[1].camera, 0);
  EXPECT_EQ(pips[1].texture, 1001u);
  EXPECT_EQ(images, 2);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/pip_gui.png");
}

TEST_F(Pip, ImagesFollowTheAspectRatioAndTextureZeroShowsNone) {
  std::vector<PipState> pips = {PipState{0, 0}, PipState{1, 0}};
  const std::vector<PipSource> sources = {{"none", 0, 1.0f}, {"wide", 1005, 2.0f}};
  Frame(sources, &pips);
  ImGuiWindow* window = ImGui::FindWindowByName("Pictures");
  // Find the image's rectangle among the window's draw commands' vertices: its quad has UVs
  // (0, 0) to (1, 1) and the texture 1005.
  const ImDrawList* list = window->DrawList;
  int found = 0;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    if (cmd.TexRef.GetTexID() != 1005) continue;
    ++found;
    const ImDrawVert* v = &list->VtxBuffer[static_cast<int>(cmd.VtxOffset) +
                                           list->IdxBuffer[static_cast<int>(cmd.IdxOffset)]];
    const ImDrawVert* w = v + 2;  // the opposite corner of the quad
    const float width = std::abs(w->pos.x - v->pos.x), height = std::abs(w->pos.y - v->pos.y);
    const float content = window->ContentRegionRect.GetWidth();
    EXPECT_FLOAT_EQ(width, content);
    EXPECT_FLOAT_EQ(height, content / 2);
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(pips[0].texture, 0u);
}

TEST_F(Pip, RemovingTheOnlyViewAndAddingOneBack) {
  std::vector<PipState> pips;
  const std::vector<PipSource> sources = {{"main", 1001, 1.0f}};
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 500));
    ImGui::Begin("Pictures", nullptr, ImGuiWindowFlags_NoScrollbar);
    pip_gui(sources, &pips);
    ImGui::End();
  };
  RunFrame(ui_, draw);
  ASSERT_EQ(pips.size(), 1u);
  // The remove button sits at the right end of the first row.
  ImGuiWindow* window = ImGui::FindWindowByName("Pictures");
  const ImVec2 trash(window->ContentRegionRect.Max.x - 8, window->ContentRegionRect.Min.y + 8);
  kinevo::testing::Click(ui_, draw, trash);
  EXPECT_TRUE(pips.empty());
  // The next frame with an empty list opens one again.
  RunFrame(ui_, draw);
  ASSERT_EQ(pips.size(), 1u);
  EXPECT_EQ(pips[0].texture, 1001u);
}

}  // namespace
}  // namespace kinevo::studio
