// libFuzzer harness of raw image uploads: the headless interface's UploadImage and the Dear ImGui
// bridge's, with the id, sides and bytes per pixel from the input's first 17 bytes and the rest
// as the pixels. Sizes that the pixels do not cover must be refused before anything is
// allocated or read; an accepted image is uploaded again under its id (the same and the swapped
// sides), drawn by a Dear ImGui frame that the bridge turns into scene content on Filament's NOOP
// back end, and removed. Engine errors throw, as in a Python process, and are caught here; an
// image that the bridge's check passes must upload without one.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <utility>

#include <kinevo/kinevo.h>

#include "studio/render/render_context.h"
#include "studio/render/render_limits.h"
#include "studio/render/scene_view.h"
#include "studio/scene/imgui_bridge.h"
#include "studio/web/headless_ui.h"
#include "studio/web/image_upload_check.h"
#include "tests/studio/render/test_assets.h"

namespace {

struct Fixture {
  Fixture()
      : context((TestAssets::Use(), kvrfContextConfig_{}), filament::backend::Backend::NOOP),
        scene(context.library(), context.cache()),
        bridge(&context, &scene),
        ui("fuzz", "") {
    imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(256, 256);
  }
  kinevo::RenderContext context;
  kinevo::SceneView scene;
  kinevo::ImguiBridge bridge;
  kinevo::studio::HeadlessUi ui;
  ImGuiContext* imgui = nullptr;
};

Fixture& TheFixture() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

template <typename T>
T Read(const uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

void DrawImage(Fixture& f, uint64_t id) {
  ImGui::SetCurrentContext(f.imgui);
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImGui::Begin("image");
  ImGui::Image(static_cast<ImTextureID>(id), ImVec2(32, 32));
  ImGui::End();
  f.bridge.Update();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvu_setErrorMode(kvERRMODE_THROW);
  kvu_setLogHandler([](const kvLogRecord*) {});
  TheFixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 17;
  if (size < kHeader) return 0;
  // A few ids, so that uploads meet again (a new id for each input would only pile images up).
  const uint64_t id = 1 + Read<uint64_t>(data) % 8;
  const int32_t width = Read<int32_t>(data + 8);
  const int32_t height = Read<int32_t>(data + 12);
  const int bytes_per_pixel = static_cast<int8_t>(data[16]);
  const std::span<const uint8_t> pixels(data + kHeader, size - kHeader);
  Fixture& f = TheFixture();

  // A refused upload throws ImageRefused and changes nothing; the next call goes on from the id.
  uint64_t got = id;
  for (const auto [w, h] :
       {std::pair{width, height}, std::pair{width, height}, std::pair{height, width}}) {
    try {
      got = f.ui.UploadImage(got, pixels, w, h, bytes_per_pixel);
    } catch (const kinevo::studio::ImageRefused&) {
    }
  }

  // The bridge as its Python binding calls it: empty bytes only remove an image; other bytes
  // pass the shared check first (the given bytes per pixel is not used), and what passes it
  // must upload without an error.
  const bool image = !pixels.empty() &&
                     !kinevo::studio::ImageUploadRefusal(width, height, bytes_per_pixel,
                                                         pixels.size(), kinevo::MaxTextureSide(),
                                                         kinevo::studio::PixelBytes::RGB_OR_RGBA);
  uint64_t bridged = 0;
  try {
    bridged =
        f.bridge.UploadImage(data[16] & 1 ? id : 0, pixels.data(), pixels.size(), width, height);
  } catch (const std::exception&) {
    if (image) std::abort();
  }
  if (pixels.empty() && bridged != 0) std::abort();
  try {
    f.bridge.UploadImage(bridged, pixels.data(), pixels.size(), height, width);
    DrawImage(f, bridged);
    f.bridge.UploadImage(bridged, nullptr, 0, 0, 0);
  } catch (const std::exception&) {
  }
  f.context.Flush();
  return 0;
}
