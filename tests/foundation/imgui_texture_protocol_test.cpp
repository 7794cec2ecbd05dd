// A headless Dear ImGui frame with a font from memory must go through the 1.92 texture requests:
// the atlas is first asked to be created, and new glyphs later ask for an update.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the renderer backend: accepts every request and reports which kinds it saw.
struct FakeBackend {
  int creates = 0;
  int updates = 0;
  void Serve(ImDrawData* dd) {
    ASSERT_NE(dd->Textures, nullptr);
    for (ImTextureData* tex : *dd->Textures) {
      if (tex->Status == ImTextureStatus_WantCreate) {
        ++creates;
        tex->SetTexID(static_cast<ImTextureID>(100 + tex->UniqueID));
        tex->SetStatus(ImTextureStatus_OK);
      } else if (tex->Status == ImTextureStatus_WantUpdates) {
        ++updates;
        tex->SetStatus(ImTextureStatus_OK);
      } else if (tex->Status == ImTextureStatus_WantDestroy) {
        tex->SetTexID(ImTextureID_Invalid);
        tex->SetStatus(ImTextureStatus_Destroyed);
      }
    }
  }
};

void Frame(FakeBackend& backend, const char* text, float size) {
  ImGui::NewFrame();
  ImGui::Begin("smoke");
  ImGui::PushFont(nullptr, size);
  ImGui::TextUnformatted(text);
  ImGui::PopFont();
  ImGui::End();
  ImGui::Render();
  backend.Serve(ImGui::GetDrawData());
}

}  // namespace

TEST(ImguiTextureProtocol, FontFromMemoryCreatesThenUpdatesTheAtlas) {
  std::vector<char> text_ttf =
      ReadFile("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf");
  ASSERT_FALSE(text_ttf.empty()) << "fonts-jetbrains-mono is missing";

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(320, 240);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;

  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;
  ASSERT_NE(io.Fonts->AddFontFromMemoryTTF(text_ttf.data(), static_cast<int>(text_ttf.size()),
                                           16.0f, &cfg),
            nullptr);

  FakeBackend backend;
  Frame(backend, "hello", 16.0f);
  EXPECT_EQ(backend.creates, 1);
  ASSERT_NE(io.Fonts->TexRef.GetTexID(), ImTextureID_Invalid);

  // A size never drawn before needs new glyphs baked into the live atlas.
  Frame(backend, "Quick brown fox 0123456789", 37.0f);
  EXPECT_GE(backend.updates, 1);

  ImGui::DestroyContext();
}
