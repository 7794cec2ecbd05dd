// The Dear ImGui bridge on a real render context on Filament's NOOP back end: the pool and the
// meshes a frame gives, scissors, texture requests and uploaded images.
#include "studio/scene/imgui_bridge.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_view.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/test_assets.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A Dear ImGui context of its own, current while the object lives, whose texture requests are
// left to the bridge.
class ImguiContext {
 public:
  explicit ImguiContext(float width = 400, float height = 300) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.IniFilename = nullptr;
  }
  ~ImguiContext() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }

 private:
  ImGuiContext* context_;
  ImGuiContext* previous_;
};

class ImguiBridgeTest : public ::testing::Test {
 protected:
  size_t Members() const {
    return scene_.renderables().size() - scene_.renderables().count(scene_.haze());
  }

  bool assets_ = (TestAssets::Use(), true);
  ErrorCapture errors_;
  RenderContext context_{kvrfContextConfig_{}, filament::backend::Backend::NOOP};
  SceneView scene_{context_.library(), context_.cache()};
  ImguiBridge bridge_{&context_, &scene_};
};

TEST(ImguiScissor, Table) {
  struct Case {
    std::vector<float> clip;
    float scale;
    int width, height;
    std::vector<float> scissor;
  } cases[] = {
      {{10.4f, 20.6f, 100.2f, 50.1f}, 1, 200, 100, {10, 49, 91, 31}},
      {{-5, -5, 300, 300}, 1, 200, 100, {0, 0, 200, 100}},  // clamped to the framebuffer
      {{50, 10, 20, 30}, 1, 200, 100, {50, 70, 0, 20}},     // right edge left of the left one
      {{10, 10, 20, 20}, 2, 400, 200, {20, 160, 20, 20}},   // framebuffer scale
  };
  for (const Case& c : cases) {
    const float scale[2] = {c.scale, c.scale};
    float scissor[4];
    ImguiScissor(c.clip.data(), scale, c.width, c.height, scissor);
    EXPECT_THAT(std::vector<float>(scissor, scissor + 4),
                ElementsAre(c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]))
        << c.clip[0];
  }
}

TEST_F(ImguiBridgeTest, NoContextOrNoDisplayEmptiesThePool) {
  bridge_.ResizePool(3);
  EXPECT_EQ(Members(), 3u);
  {
    ImguiContext imgui(0, 0);
    ImGui::NewFrame();
    ImGui::Text("hidden");
    bridge_.Update();
    EXPECT_TRUE(bridge_.pool().empty());
  }
  bridge_.ResizePool(2);
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  bridge_.Update();
  EXPECT_TRUE(bridge_.pool().empty());
  EXPECT_EQ(Members(), 0u);
}

// Draw lists of 2, 0 and 5 commands.
TEST_F(ImguiBridgeTest, OneRenderablePerCommandAndOneMeshPerList) {
  ImguiContext imgui;
  std::vector<std::unique_ptr<ImDrawList>> lists;
  ImDrawData draw;
  for (int commands : {2, 0, 5}) {
    lists.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
    ImDrawList& list = *lists.back();
    list.VtxBuffer.resize(4 * commands + 4);
    for (ImDrawVert& v : list.VtxBuffer) v = ImDrawVert{};
    list.IdxBuffer.resize(6 * commands + 6);
    for (int i = 0; i < list.IdxBuffer.Size; ++i)
      list.IdxBuffer[i] = ImDrawIdx(i % list.VtxBuffer.Size);
    list.CmdBuffer.clear();
    for (int c = 0; c < commands; ++c) {
      ImDrawCmd command;
      command.ClipRect = ImVec4(0, 0, 100, 100);
      command.IdxOffset = 6 * c;
      command.ElemCount = 6;
      list.CmdBuffer.push_back(command);
    }
    draw.CmdLists.push_back(&list);
  }
  const float display[2] = {200, 100}, scale[2] = {1, 1};
  bridge_.DrawLists(draw, display, scale);
  ASSERT_EQ(bridge_.pool().size(), 7u);
  ASSERT_EQ(bridge_.meshes().size(), 3u);
  EXPECT_EQ(Members(), 7u);
  const Renderable* third = bridge_.pool()[2].get();
  ASSERT_EQ(third->parts().size(), 1u);
  EXPECT_EQ(third->parts()[0].mesh, bridge_.meshes()[2].get());
  EXPECT_EQ(third->parts()[0].offset, 0u);
  EXPECT_EQ(third->parts()[0].count, 6u);
  EXPECT_EQ(bridge_.pool()[1]->parts()[0].offset, 6u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(bridge_.pool()[i]->params().blend_order, i + 1);
    EXPECT_FALSE(bridge_.pool()[i]->params().cast_shadow);
    EXPECT_EQ(bridge_.pool()[i]->layer_mask(), 4);
    EXPECT_TRUE(bridge_.pool()[i]->material().decor);
  }
  // The pool lives on: an empty frame shrinks it but keeps the meshes.
  ImDrawData empty;
  bridge_.DrawLists(empty, display, scale);
  EXPECT_TRUE(bridge_.pool().empty());
  EXPECT_EQ(bridge_.meshes().size(), 3u);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ImguiBridgeTest, UploadImage) {
  const std::vector<uint8_t> rgb4(12, 7), rgb9(27, 7), rgba4(16, 7);
  const uint64_t id = bridge_.UploadImage(0, rgb4.data(), rgb4.size(), 2, 2);
  ASSERT_NE(id, 0u);
  kvrfTexture_* first = bridge_.texture(id);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->config.format, PIXEL_FORMAT_RGB8);
  EXPECT_EQ(bridge_.UploadImage(id, rgb4.data(), rgb4.size(), 2, 2), id);
  EXPECT_EQ(bridge_.texture(id), first) << "same size: reused";
  EXPECT_EQ(bridge_.UploadImage(id, rgb9.data(), rgb9.size(), 3, 3), id);
  ASSERT_NE(bridge_.texture(id), nullptr);
  EXPECT_EQ(bridge_.texture(id)->config.width, 3);
  EXPECT_EQ(bridge_.UploadImage(id, rgba4.data(), rgba4.size(), 2, 2), id);
  EXPECT_EQ(bridge_.texture(id)->config.format, PIXEL_FORMAT_RGBA8);
  const uint64_t other = bridge_.UploadImage(0, rgba4.data(), rgba4.size(), 2, 2);
  EXPECT_EQ(other, id + 1);
  EXPECT_EQ(bridge_.UploadImage(id, nullptr, 0, 2, 2), 0u);
  EXPECT_EQ(bridge_.texture(id), nullptr);
  EXPECT_EQ(bridge_.texture_count(), 1u);
  EXPECT_THAT(errors_.messages(), IsEmpty());

  // Sizes that do not fit, including products past 32 bits.
  const std::vector<uint8_t> ten(10, 0);
  EXPECT_EQ(bridge_.UploadImage(0, ten.data(), ten.size(), 2, 2), 0u);
  // 65536 x 65536 x 4 is 0 in 32 bits.
  const std::vector<uint8_t> sixteen(16, 0);
  EXPECT_EQ(bridge_.UploadImage(0, sixteen.data(), 0, 65536, 65536), 0u);
  EXPECT_EQ(bridge_.UploadImage(0, sixteen.data(), sixteen.size(), 65536, 65536), 0u);
  EXPECT_EQ(bridge_.UploadImage(0, ten.data(), ten.size(), -2, -5), 0u);
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Image size (10 bytes) does not match 2x2 RGB or RGBA",
                          "Image size (16 bytes) does not match 65536x65536 RGB or RGBA",
                          "Image size (10 bytes) does not match -2x-5 RGB or RGBA"));
  EXPECT_EQ(bridge_.texture_count(), 1u);
}

TEST_F(ImguiBridgeTest, AnImageDrawnByThePoolIsUnboundBeforeItIsFreed) {
  ImguiContext imgui;
  const std::vector<uint8_t> rgba(16, 200);
  const uint64_t id = bridge_.UploadImage(0, rgba.data(), rgba.size(), 2, 2);
  for (int frame = 0; frame < 2; ++frame) {  // a new window shows from its second frame
    ImGui::NewFrame();
    ImGui::Begin("image");
    ImGui::Image(ImTextureRef(static_cast<ImTextureID>(id)), ImVec2(32, 32));
    ImGui::End();
    bridge_.Update();
  }
  const auto uses = [&](const kvrfTexture_* texture) {
    int n = 0;
    for (const RenderablePtr& r : bridge_.pool()) n += r->material().color_texture == texture;
    return n;
  };
  kvrfTexture_* image = bridge_.texture(id);
  ASSERT_EQ(uses(image), 1);
  // Another size replaces the texture; the pool forgets the old one at once.
  const std::vector<uint8_t> bigger(36, 100);
  bridge_.UploadImage(id, bigger.data(), bigger.size(), 3, 3);
  EXPECT_EQ(uses(image), 0);
  // The pool draws the new texture from the next update; removing it unbinds it as well.
  ImGui::NewFrame();
  ImGui::Begin("image");
  ImGui::Image(ImTextureRef(static_cast<ImTextureID>(id)), ImVec2(32, 32));
  ImGui::End();
  bridge_.Update();
  image = bridge_.texture(id);
  ASSERT_EQ(uses(image), 1);
  bridge_.UploadImage(id, nullptr, 0, 0, 0);
  EXPECT_EQ(uses(image), 0);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ImguiBridgeTest, TextureRequests) {
  ImguiContext imgui;
  // The first frame asks for the font atlas.
  for (int frame = 0; frame < 2; ++frame) {  // a new window shows from its second frame
    ImGui::NewFrame();
    ImGui::Begin("hello");
    ImGui::Text("world");
    ImGui::End();
    bridge_.Update();
  }
  ASSERT_EQ(bridge_.texture_count(), 1u);
  ImTextureData* atlas = ImGui::GetPlatformIO().Textures[0];
  EXPECT_EQ(atlas->TexID, ImTextureID(1));
  EXPECT_EQ(atlas->Status, ImTextureStatus_OK);
  EXPECT_EQ(bridge_.texture(1)->config.width, atlas->Width);
  EXPECT_FALSE(bridge_.pool().empty());
  bool textured = false;
  for (const RenderablePtr& r : bridge_.pool())
    textured |= r->material().color_texture == bridge_.texture(1);
  EXPECT_TRUE(textured);

  // A destroy request waits for three unused frames.
  ImTextureData own;
  own.Create(ImTextureFormat_RGBA32, 4, 4);
  ImVector<ImTextureData*> requests;
  requests.push_back(&own);
  bridge_.ServeTextures(&requests);
  const ImTextureID own_id = own.TexID;
  ASSERT_NE(bridge_.texture(own_id), nullptr);
  own.Status = ImTextureStatus_WantDestroy;
  own.UnusedFrames = 2;
  bridge_.ServeTextures(&requests);
  EXPECT_NE(bridge_.texture(own_id), nullptr);
  own.UnusedFrames = 3;
  own.WantDestroyNextFrame = true;
  bridge_.ServeTextures(&requests);
  EXPECT_EQ(bridge_.texture(own_id), nullptr);
  EXPECT_EQ(own.TexID, ImTextureID_Invalid);
  EXPECT_EQ(own.Status, ImTextureStatus_Destroyed);

  // Updates of unknown textures and creates of other formats are refused without an upload.
  own.Status = ImTextureStatus_WantUpdates;
  own.TexID = 99;
  bridge_.ServeTextures(&requests);
  ImTextureData alpha;
  alpha.Create(ImTextureFormat_Alpha8, 4, 4);
  requests[0] = &alpha;
  bridge_.ServeTextures(&requests);
  EXPECT_EQ(alpha.TexID, ImTextureID_Invalid);
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Texture not found: 99", "Unsupported texture format."));
  EXPECT_EQ(bridge_.texture_count(), 1u);
  own.DestroyPixels();
  alpha.DestroyPixels();
}

// Each interface the bridge drew holds its textures only while its context lives: a new context
// each frame leaves the bridge the live one's textures (and the images uploaded to it) alone.
TEST_F(ImguiBridgeTest, TexturesOfADestroyedContextAreFreedByTheNextCall) {
  const auto draw_frame = [&] {
    ImGui::NewFrame();
    ImGui::Text("text");
    bridge_.Update();
  };
  for (int n = 0; n < 4; ++n) {
    ImguiContext imgui;
    draw_frame();
    EXPECT_EQ(bridge_.texture_count(), 1u) << "interface " << n;
  }
  // An image uploaded under the id of an interface's texture is the caller's: it stays when the
  // interface goes. An upload frees the textures of the contexts gone since, as an update does.
  const std::vector<uint8_t> rgba(16, 9);
  uint64_t atlas_id = 0;
  {
    ImguiContext imgui;
    draw_frame();
    atlas_id = static_cast<uint64_t>(ImGui::GetPlatformIO().Textures[0]->TexID);
    ASSERT_EQ(bridge_.UploadImage(atlas_id, rgba.data(), rgba.size(), 2, 2), atlas_id);
  }
  const uint64_t image = bridge_.UploadImage(0, rgba.data(), rgba.size(), 2, 2);
  EXPECT_NE(bridge_.texture(atlas_id), nullptr);
  EXPECT_NE(bridge_.texture(image), nullptr);
  EXPECT_EQ(bridge_.texture_count(), 2u);
  // A context that goes after a bridge that served it, with no frame between, takes the record
  // along.
  {
    ImguiContext imgui;
    ImguiBridge bridge(&context_, &scene_);
    ImGui::NewFrame();
    ImGui::Text("text");
    bridge.Update();
  }
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A bridge may go on any thread and while another context is current: it touches no context, and
// the context it served hands its textures back to Dear ImGui at the end of its next frame.
TEST_F(ImguiBridgeTest, DestroyingTheBridgeHandsTexturesBackToDearImgui) {
  ImguiContext imgui;
  ImTextureData* atlas = nullptr;
  {
    std::optional<ImguiContext> other;
    ImguiBridge bridge(&context_, &scene_);
    ImGui::NewFrame();
    ImGui::Text("text");
    bridge.Update();
    atlas = ImGui::GetPlatformIO().Textures[0];
    EXPECT_EQ(atlas->Status, ImTextureStatus_OK);
    other.emplace();  // current when the bridge goes
  }
  EXPECT_EQ(Members(), 0u);
  EXPECT_EQ(atlas->Status, ImTextureStatus_OK);
  ImGui::NewFrame();
  ImGui::EndFrame();
  EXPECT_EQ(atlas->Status, ImTextureStatus_WantCreate);
  EXPECT_EQ(atlas->TexID, ImTextureID_Invalid);
  EXPECT_EQ(atlas->BackendUserData, nullptr);

  // The next bridge creates it again.
  ImguiBridge next(&context_, &scene_);
  ImGui::NewFrame();
  ImGui::Text("text");
  next.Update();
  EXPECT_EQ(atlas->Status, ImTextureStatus_OK);
  EXPECT_NE(next.texture(static_cast<uint64_t>(atlas->TexID)), nullptr);
}

}  // namespace
}  // namespace kinevo
