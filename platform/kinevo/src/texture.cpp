// Texture pixels: the model's held data, or a binary PPM (P6) file named by the texture's path.
#include "platform/kinevo/src/internal.h"

#include <cctype>
#include <cstring>

namespace {

using kinevo::internal::SetError;

// Parses a P6 header; returns the offset of the pixels or -1.
long ParsePpm(const unsigned char* p, long n, int* w, int* h) {
  // The length is tested first so that the two magic bytes can be read.
  if (n < 2 || p[0] != 'P' || p[1] != '6') return -1;
  long at = 2;
  int values[3];
  // Width, height and maximum value, in that order. Spaces and comments may stand before each; a
  // comment runs to its newline, which the outer loop then skips as white space.
  for (int& v : values) {
    while (at < n && (std::isspace(p[at]) || p[at] == '#')) {
      if (p[at] == '#')
        while (at < n && p[at] != '\n') ++at;
      else
        ++at;
    }
    long long x = 0;
    bool digit = false;
    while (at < n && std::isdigit(p[at])) {
      x = x * 10 + (p[at++] - '0');
      digit = true;
      // Checked at each digit, so a long run of digits cannot overflow x. Values up to 65536 pass.
      if (x > 1 << 16) return -1;
    }
    if (!digit) return -1;
    v = static_cast<int>(x);
  }
  // Only one byte per sample is supported, hence 255. Exactly one white space byte ends the
  // header; a second one would already be pixel data.
  if (at >= n || !std::isspace(p[at]) || values[2] != 255 || values[0] <= 0 || values[1] <= 0)
    return -1;
  *w = values[0];
  *h = values[1];
  // For "P6\n2 1\n255\n" the last newline is at offset 10, so the pixels start at 11.
  return at + 1;
}

}  // namespace

namespace kinevo::internal {

// The caller bounds t first. Negative sizes are refused before the casts, where -1 would turn into
// a huge unsigned value. A 640 by 480 texture with 3 channels needs 921600 bytes. The output
// counts only when this returns true.
bool TextureBytes(const kvModel* m, int t, uint64_t* bytes) {
  const int w = m->tex_width[t], h = m->tex_height[t], nchannel = m->tex_nchannel[t];
  if (w < 0 || h < 0 || nchannel < 0 || nchannel > kMaxTextureChannels) return false;
  uint64_t pixels = 0;
  return !__builtin_mul_overflow(uint64_t(w), uint64_t(h), &pixels) &&
         !__builtin_mul_overflow(pixels, uint64_t(nchannel), bytes);
}

const char* ModelFolder(const kvModel* m, const char* path) {
  // Without its closing NUL the folder could not be used as a C string.
  if (!m || m->nmodeldir <= 0 || !m->modeldir || m->modeldir[m->nmodeldir - 1] != '\0') {
    return nullptr;
  }
  // An absolute path, or one with a colon in it, stands on its own and gets no folder.
  if (!path || path[0] == '/' || std::strchr(path, ':')) return nullptr;
  return m->modeldir;
}

}  // namespace kinevo::internal

// On success the caller owns *pixels, which comes from kvu_malloc. Held textures keep their
// tex_nchannel bytes per pixel, while a file gives three. After the argument check *pixels is set
// to null, so it stays null on each later failure. The color space is stored before the pixels are
// looked for, even if that then fails.
extern "C" KV_API int kv_loadTexture(const kvModel* m, int texid, unsigned char** pixels,
                                     int* width, int* height, int* colorspace, char* error,
                                     int nerror) {
  if (!m || !pixels || !width || !height) {
    SetError(error, nerror, "kv_loadTexture: missing argument");
    return -1;
  }
  *pixels = nullptr;
  if (texid < 0 || texid >= m->ntex) {
    SetError(error, nerror, "texture id %d is outside [0, %d)", texid, m->ntex);
    return -1;
  }
  if (colorspace) *colorspace = m->tex_colorspace[texid];
  // An address of zero or more selects held data, even if the texture has a path too.
  if (m->tex_adr[texid] >= 0) {
    // The model may not have been validated: the pixels must lie inside its texture data.
    uint64_t bytes = 0;
    const uint64_t adr = static_cast<uint64_t>(m->tex_adr[texid]);
    const uint64_t held = m->ntexdata > 0 ? static_cast<uint64_t>(m->ntexdata) : 0;
    // The order matters: bytes > held is ruled out first, so the subtraction cannot wrap. With 100
    // bytes held and 30 needed, the last valid address is 70.
    if (!kinevo::internal::TextureBytes(m, texid, &bytes) || bytes > held || adr > held - bytes) {
      SetError(error, nerror, "texture %d: its size does not fit the model's texture data", texid);
      return -1;
    }
    // An empty texture still asks for one byte, so that null means a failed allocation and nothing
    // else.
    const size_t n = static_cast<size_t>(bytes);
    *pixels = static_cast<unsigned char*>(kvu_malloc(n ? n : 1));
    if (!*pixels) {
      SetError(error, nerror, "could not allocate %zu bytes", n);
      return -1;
    }
    if (n) std::memcpy(*pixels, m->tex_data + m->tex_adr[texid], n);
    *width = m->tex_width[texid];
    *height = m->tex_height[texid];
    return 0;
  }
  int path = m->tex_pathadr[texid];
  if (path < 0 || path >= m->npaths) {
    SetError(error, nerror, "texture %d has neither pixels nor a file", texid);
    return -1;
  }
  kvResource* res =
      kvu_openResource(kinevo::internal::ModelFolder(m, m->paths + path), m->paths + path, nullptr,
                       error, nerror > 0 ? static_cast<size_t>(nerror) : 0);
  // The opener was given the error buffer, so no message is added here.
  if (!res) return -1;
  const void* buffer = nullptr;
  int n = kvu_readResource(res, &buffer);
  int w = 0, h = 0;
  long at = n > 0 ? ParsePpm(static_cast<const unsigned char*>(buffer), n, &w, &h) : -1;
  // Computed in 64 bits: a header may claim 65536 by 65536, which is about 12.9 billion bytes.
  // Extra bytes after the pixels are accepted.
  if (at < 0 || static_cast<long long>(n) - at < 3LL * w * h) {
    kvu_closeResource(res);
    SetError(error, nerror, "texture file '%s' is not a binary PPM (P6, 8 bit)", m->paths + path);
    return -1;
  }
  size_t bytes = 3 * static_cast<size_t>(w) * static_cast<size_t>(h);
  *pixels = static_cast<unsigned char*>(kvu_malloc(bytes));
  // Copied before the resource is closed, since the buffer was obtained from it.
  if (*pixels) std::memcpy(*pixels, static_cast<const unsigned char*>(buffer) + at, bytes);
  kvu_closeResource(res);
  if (!*pixels) {
    SetError(error, nerror, "could not allocate %zu bytes", bytes);
    return -1;
  }
  *width = w;
  *height = h;
  return 0;
}
