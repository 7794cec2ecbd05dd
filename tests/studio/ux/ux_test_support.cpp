/*
 * Runs Dear ImGui frames with neither window nor GPU and turns their draw data into pictures.
 * RunFrame brackets a draw callback with NewFrame and EndFrame; EndFrame also answers the texture
 * requests a renderer backend would serve. Click and FindHover are sequences of such frames, fed
 * through the IO event queue. SavePng rasterises the draw data left by the latest Render on the
 * CPU and passes the pixels to the PNG encoder. The remaining classes change something outside
 * themselves in the constructor (a folder, an environment variable, the log handler) and undo it
 * in the destructor.
 */
#include "tests/studio/ux/ux_test_support.h"

#include <unistd.h>

#include <imgui_internal.h>
#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace kinevo::testing {
namespace {

// The log handler is a plain function without a user pointer, so the records have to live in
// globals. Constructing a LogCatcher empties the list for everyone.
std::mutex g_caught_mutex;
std::vector<std::string> g_caught;

}  // namespace

HeadlessImGui::HeadlessImGui() {
  previous_ = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither reads nor writes saved window layouts, so one run cannot
  // influence the next.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800, 600);
  // Time advances by a fixed 1/60 s per frame whatever the wall clock says: a 0.25 s animation
  // takes about 15 frames.
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
}

HeadlessImGui::~HeadlessImGui() {
  ImGui::DestroyContext(context_);
  // Destroying the current context leaves none current, so the earlier one is restored afterwards,
  // not before.
  ImGui::SetCurrentContext(previous_);
}

void HeadlessImGui::NewFrame() {
  // EndFrame does not select the context again, so the draw callback must leave this one current.
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
}

void HeadlessImGui::EndFrame() {
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  if (!data || !data->Textures) return;
  int next_id = 1;
  for (ImTextureData* tex : *data->Textures) {
    if (tex->Status == ImTextureStatus_WantCreate) {
      tex->SetTexID(static_cast<ImTextureID>(next_id++));
      tex->SetStatus(ImTextureStatus_OK);
    } else if (tex->Status == ImTextureStatus_WantUpdates) {
      // Nothing needs uploading: SavePng samples the texture's own CPU pixels, which already hold
      // the update.
      tex->SetStatus(ImTextureStatus_OK);
    } else if (tex->Status == ImTextureStatus_WantDestroy) {
      tex->SetTexID(ImTextureID_Invalid);
      tex->SetStatus(ImTextureStatus_Destroyed);
    }
  }
}

void RunFrame(HeadlessImGui& ui, const DrawFn& draw) {
  ui.NewFrame();
  // An empty DrawFn gives an empty frame; calling it would throw std::bad_function_call.
  if (draw) draw();
  ui.EndFrame();
}

void Click(HeadlessImGui& ui, const DrawFn& draw, ImVec2 pos, int button) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(pos.x, pos.y);
  // The move gets its own frame so that the item is already hovered when the press arrives. In all
  // `draw` runs three times, and the mouse stays at `pos` with the button up.
  RunFrame(ui, draw);
  io.AddMouseButtonEvent(button, true);
  RunFrame(ui, draw);
  io.AddMouseButtonEvent(button, false);
  RunFrame(ui, draw);
}

std::optional<ImVec2> FindHover(HeadlessImGui& ui, const DrawFn& draw, ImGuiID id, ImVec2 from,
                                ImVec2 to, float step) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A sweep of 880 px with step 2 gives 440 steps, hence up to 441 frames, as both ends are
  // visited. A zero-length segment still gets two frames at its point.
  const int steps = std::max(1, static_cast<int>(length / step));
  for (int i = 0; i <= steps; ++i) {
    const ImVec2 pos(from.x + dx * i / steps, from.y + dy * i / steps);
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
    ui.NewFrame();
    if (draw) draw();
    // HoveredId is set while `draw` submits the item under the mouse, so it is read after `draw`
    // and before the next NewFrame clears it.
    const bool hovered = ImGui::GetCurrentContext()->HoveredId == id;
    ui.EndFrame();
    if (hovered) return pos;
  }
  return std::nullopt;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kv_ux_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
  // afterwards.
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied at once, because setenv may invalidate the pointer getenv returned. A variable that was
  // set but empty is restored as empty; one that was missing is unset again.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

LogCatcher::LogCatcher() {
  std::lock_guard<std::mutex> lock(g_caught_mutex);
  g_caught.clear();
  // The destructor reinstalls this handler, so nested catchers must end in reverse order of
  // creation.
  previous_ = _kvPRIVATE_setTlsLogHandler(&LogCatcher::Handle);
}

LogCatcher::~LogCatcher() {
  _kvPRIVATE_setTlsLogHandler(previous_);
}

std::vector<std::string> LogCatcher::messages() const {
  std::lock_guard<std::mutex> lock(g_caught_mutex);
  return g_caught;
}

void LogCatcher::Handle(const kvLogRecord* record) {
  std::lock_guard<std::mutex> lock(g_caught_mutex);
  // The text is copied into the list and the record is not passed on to the previous handler.
  g_caught.emplace_back(record->message);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kinevo::testing

// ---- PNG of a rendered frame ----
namespace kinevo::testing {
namespace {

// Bitwise CRC-32 as PNG chunks need it. The subtraction yields all ones when the low bit is set
// and zero otherwise, applying the polynomial without a branch. Inverting on entry and exit lets a
// result be passed back as `crc` to continue over more data.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutU32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void Chunk(std::string& out, const char* type, const std::string& body) {
  PutU32(out, static_cast<uint32_t>(body.size()));
  // The length above counts only the body, but the checksum covers the four type letters as well.
  std::string typed = std::string(type, 4) + body;
  out += typed;
  PutU32(out, Crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
}

// An RGB PNG with stored (uncompressed) deflate blocks.
std::string EncodePng(int w, int h, const std::vector<uint8_t>& rgb) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    // Each row starts with its filter type, 0 for none, so an 800 pixel row takes 2401 bytes.
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * w * 3]),
               static_cast<size_t>(w) * 3);
  }
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    // Adler-32 of the uncompressed bytes; the modulus keeps both sums below 65536 so they fit side
    // by side in 32 bits.
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    // A stored block has a 16-bit length, followed by its complement, both low byte first. An 800
    // x 600 picture has 1440600 raw bytes and needs 22 blocks. The `pos == 0` test still emits one
    // final block when there are no rows.
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n >= raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, pos, n);
    pos += n;
    if (last) break;
  }
  PutU32(z, (b << 16) | a);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutU32(ihdr, static_cast<uint32_t>(w));
  PutU32(ihdr, static_cast<uint32_t>(h));
  // The explicit length is needed because the string contains zero bytes. The fields mean 8 bits
  // per channel, RGB, default compression and filtering, no interlacing.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", "");
  return out;
}

float Sample(const ImTextureData* tex, float u, float v, int channel) {
  // Without pixels the sample is 1, which leaves the plain vertex colour.
  if (!tex || !tex->Pixels) return 1.0f;
  int x = std::clamp(static_cast<int>(u * tex->Width), 0, tex->Width - 1);
  int y = std::clamp(static_cast<int>(v * tex->Height), 0, tex->Height - 1);
  const unsigned char* p =
      static_cast<const unsigned char*>(const_cast<ImTextureData*>(tex)->GetPixelsAt(x, y));
  // An Alpha8 texture holds only coverage, so its colour channels read as white.
  if (tex->Format == ImTextureFormat_Alpha8) return channel == 3 ? p[0] / 255.0f : 1.0f;
  return p[channel] / 255.0f;
}

}  // namespace

void HeadlessImGui::SavePng(const std::string& path) const {
  // Draw data is available from Render until the next NewFrame; at other times this is null and no
  // file is written.
  ImDrawData* data = ImGui::GetDrawData();
  if (!data) return;
  const int w = static_cast<int>(data->DisplaySize.x), h = static_cast<int>(data->DisplaySize.y);
  std::vector<float> px(static_cast<size_t>(w) * h * 3, 0.0f);
  for (const ImDrawList* list : data->CmdLists) {
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      const ImTextureData* tex = nullptr;
      if (data->Textures) {
        for (ImTextureData* t : *data->Textures) {
          if (t->TexID == cmd.GetTexID()) tex = t;
        }
      }
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        for (int k = 0; k < 3; ++k) {
          v[k] = &list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i + k] + cmd.VtxOffset];
        }
        float x0 = std::max(cmd.ClipRect.x, std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}));
        float x1 = std::min(cmd.ClipRect.z, std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}));
        float y0 = std::max(cmd.ClipRect.y, std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}));
        float y1 = std::min(cmd.ClipRect.w, std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}));
        const float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                           (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
        // Twice the signed area; zero would divide by zero below.
        if (area == 0) continue;
        for (int y = std::max(0, static_cast<int>(y0)); y < std::min(h, static_cast<int>(y1 + 1));
             ++y) {
          for (int x = std::max(0, static_cast<int>(x0)); x < std::min(w, static_cast<int>(x1 + 1));
               ++x) {
            const float sx = x + 0.5f, sy = y + 0.5f;
            if (sx < cmd.ClipRect.x || sx > cmd.ClipRect.z || sy < cmd.ClipRect.y ||
                sy > cmd.ClipRect.w) {
              continue;
            }
            float b[3];
            for (int k = 0; k < 3; ++k) {
              const ImVec2& p1 = v[(k + 1) % 3]->pos;
              const ImVec2& p2 = v[(k + 2) % 3]->pos;
              // Weight of corner k: the signed area opposite it over the whole, so either winding
              // gives positive weights inside. For (0,0), (4,0), (0,4) and the sample (1.5,1.5),
              // `area` is 16 and the weights are 0.25, 0.375 and 0.375.
              b[k] = ((p2.x - p1.x) * (sy - p1.y) - (p2.y - p1.y) * (sx - p1.x)) / area;
            }
            if (b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
            float u = 0, vv = 0, col[4] = {0, 0, 0, 0};
            for (int k = 0; k < 3; ++k) {
              u += b[k] * v[k]->uv.x;
              vv += b[k] * v[k]->uv.y;
              const ImVec4 c = ImGui::ColorConvertU32ToFloat4(v[k]->col);
              col[0] += b[k] * c.x;
              col[1] += b[k] * c.y;
              col[2] += b[k] * c.z;
              col[3] += b[k] * c.w;
            }
            const float alpha = col[3] * Sample(tex, u, vv, 3);
            float* dst = &px[(static_cast<size_t>(y) * w + x) * 3];
            for (int c = 0; c < 3; ++c) {
              // Blends over what earlier commands left, so lists and commands must be walked in
              // draw order.
              dst[c] = dst[c] * (1 - alpha) + col[c] * Sample(tex, u, vv, c) * alpha;
            }
          }
        }
      }
    }
  }
  std::vector<uint8_t> rgb(px.size());
  for (size_t i = 0; i < px.size(); ++i) {
    rgb[i] = static_cast<uint8_t>(std::clamp(px[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  }
  WriteFile(path, EncodePng(w, h, rgb));
}

}  // namespace kinevo::testing
