// The Dear ImGui bridge drawing real pixels with OpenGL on Mesa under a virtual X display.
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "studio/scene/imgui_bridge.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_writer.h"

namespace kinevo {
namespace {

using ::testing::IsEmpty;

constexpr int kBridgeSize = 32;

// Framebuffer pixels with a top-left origin, as the Studio's interface pass sees them.
kvvGLCamera_ InterfaceCamera() {
  kvvGLCamera_ camera{};
  camera.pos[2] = -1;
  camera.forward[2] = 1;
  camera.up[1] = -1;
  camera.frustum_center = kBridgeSize / 2.0f;
  camera.frustum_width = kBridgeSize / 2.0f;
  camera.frustum_bottom = -kBridgeSize;
  camera.frustum_top = 0;
  camera.frustum_near = 0.5f;
  camera.frustum_far = 2;
  camera.orthographic = 1;
  return camera;
}

// One white quad over columns [x0, x1) of the whole height.
void WhiteQuad(ImDrawList& list, float x0, float x1) {
  const ImVec2 corners[4] = {{x0, 0}, {x1, 0}, {x1, kBridgeSize}, {x0, kBridgeSize}};
  for (int i = 0; i < 4; ++i) list.VtxBuffer[i] = ImDrawVert{corners[i], {0, 0}, IM_COL32_WHITE};
}

// Dear ImGui writes its next frame into the same draw-list arrays, and a render thread (or a
// pipelined loop) may draw the last frame only after that: the frame drawn is the one that was
// handed over, whatever becomes of the arrays before the render.
TEST(ImguiBridgeDisplay, AFrameIsDrawnAsHandedOverThoughItsDrawListsChangeBeforeTheRender) {
  testing::PrepareOffscreenGl();
  ErrorCapture errors;
  auto context = testing::OpenGlContext();
  SceneView scene(context->library(), context->cache());
  auto target = testing::OffscreenTarget(*context, kBridgeSize, kBridgeSize);
  ImguiBridge bridge(context.get(), &scene);
  ImGuiContext* imgui = ImGui::CreateContext();
  {
    ImDrawList list(ImGui::GetDrawListSharedData());
    list.VtxBuffer.resize(4);
    list.IdxBuffer.resize(6);
    const ImDrawIdx indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) list.IdxBuffer[i] = indices[i];
    list.CmdBuffer.clear();
    // Dear ImGui's commands are all textured (untextured ones would take the lit decoration
    // material, which needs normals): a white image.
    const uint8_t white[4] = {255, 255, 255, 255};
    ImDrawCmd command;
    command.TexRef = ImTextureRef(ImTextureID(bridge.UploadImage(0, white, 4, 1, 1)));
    command.ClipRect = ImVec4(0, 0, kBridgeSize, kBridgeSize);
    command.ElemCount = 6;
    list.CmdBuffer.push_back(command);
    ImDrawData draw;
    draw.CmdLists.push_back(&list);
    const float display[2] = {kBridgeSize, kBridgeSize}, scale[2] = {1, 1};

    WhiteQuad(list, 0, kBridgeSize / 2.0f);
    bridge.DrawLists(draw, display, scale);
    WhiteQuad(list, kBridgeSize / 2.0f, kBridgeSize);  // the next frame, in the same arrays
    kvrfRenderRequest_ request{};
    request.camera = InterfaceCamera();
    const std::vector<uint8_t> pixels =
        testing::Draw(*context, &scene, target.get(), kBridgeSize, kBridgeSize, request);
    testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/imgui_bridge_handed_over.png",
                      kBridgeSize, kBridgeSize, pixels);
    auto red = [&](int x, int y) { return int(pixels[size_t(y * kBridgeSize + x) * 4]); };
    for (int y : {2, kBridgeSize / 2, kBridgeSize - 3}) {
      EXPECT_GT(red(2, y), 200) << "the handed-over quad covers the left half, row " << y;
      EXPECT_GT(red(kBridgeSize / 2 - 3, y), 200) << "row " << y;
      EXPECT_LT(red(kBridgeSize / 2 + 2, y), 50) << "the next frame's quad is not drawn, row " << y;
      EXPECT_LT(red(kBridgeSize - 3, y), 50) << "row " << y;
    }
  }
  ImGui::DestroyContext(imgui);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
}  // namespace kinevo
