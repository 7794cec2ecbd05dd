// The KTX1 check against Filament's KTX reader: what the check accepts, the reader reads without
// leaving the bytes it was given; what the reader would read past, the check refuses.
#include "studio/render/ktx1_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <image/KtxBundle.h>

#include "studio/render/render_limits.h"

namespace {

using image::KtxBundle;

// Builds a KTX1 file byte by byte, so that padding is exactly what a case asks for.
class KtxBytes {
 public:
  KtxBytes(uint32_t gl_type, uint32_t gl_format, uint32_t internal_format, uint32_t width,
           uint32_t height, uint32_t faces, uint32_t levels) {
    const uint8_t id[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    bytes_.assign(id, id + sizeof(id));
    for (uint32_t v :
         {KtxBundle::ENDIAN_DEFAULT, gl_type, gl_type ? 1u : 0u, gl_format, internal_format,
          gl_format ? gl_format : internal_format, width, height, 0u, 0u, faces, levels, 0u}) {
      U32(v);
    }
  }
  KtxBytes& U32(uint32_t v) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 4);
    std::memcpy(bytes_.data() + at, &v, 4);
    return *this;
  }
  KtxBytes& Bytes(std::initializer_list<uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
  }
  KtxBytes& Fill(size_t n, uint8_t value) {
    bytes_.insert(bytes_.end(), n, value);
    return *this;
  }
  // Sets bytesOfKeyValueData.
  KtxBytes& KeyValueBytes(uint32_t n) {
    std::memcpy(bytes_.data() + 60, &n, 4);
    return *this;
  }
  const std::vector<uint8_t>& get() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

KtxBytes Rgb8(uint32_t w, uint32_t h, uint32_t faces, uint32_t levels) {
  return KtxBytes(KtxBundle::UNSIGNED_BYTE, KtxBundle::RGB, KtxBundle::RGB8, w, h, faces, levels);
}

bool Check(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
  return kinevo::CheckKtx1(bytes.data(), bytes.size(), why);
}

// The bytes placed right before an inaccessible page: a read past them faults at once.
class GuardedCopy {
 public:
  explicit GuardedCopy(const std::vector<uint8_t>& bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    span_ = (bytes.size() + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + span_ - page, page, PROT_NONE);
    data_ = base_ + span_ - page - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedCopy() { munmap(base_, span_); }
  GuardedCopy(const GuardedCopy&) = delete;
  GuardedCopy& operator=(const GuardedCopy&) = delete;
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t span_;
};

TEST(Ktx1Check, FilesTheReaderWouldReadPastAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      // Level 0 holds one byte and three bytes of padding; the reader takes the padding and the
      // first byte of level 1's size as level 1's size (16,777,215 bytes).
      {"DXT1 level of one byte, padded", KtxBytes(0, 0, KtxBundle::RGB_S3TC_DXT1, 4, 4, 1, 2)
                                             .U32(1)
                                             .Bytes({0x00, 0xFF, 0xFF, 0xFF})
                                             .U32(0)
                                             .get()},
      {"1x1 RGB8 with two padded levels",
       Rgb8(1, 1, 1, 2).U32(3).Bytes({1, 2, 3, 0xFF}).U32(3).Bytes({1, 2, 3, 0}).get()},
      // A cube whose faces are padded: the reader reads the six faces back to back and takes
      // level 1's size from the middle of the last face.
      {"cube with padded faces",
       [] {
         KtxBytes k = Rgb8(2, 2, 6, 2).U32(13);
         for (int f = 0; f < 6; ++f) k.Fill(13, 0xFF).Fill(3, 0);
         k.U32(3);
         for (int f = 0; f < 6; ++f) k.Bytes({1, 2, 3, 0});
         return k.get();
       }()},
      // The reader copies the key up to its NUL and the value up to the entry's end: an entry
      // without a NUL makes it read on and take a negative value length.
      {"key-value entry without a NUL", Rgb8(1, 1, 1, 1)
                                            .KeyValueBytes(8)
                                            .U32(2)
                                            .Bytes({'s', 'h', 0, 0})
                                            .U32(3)
                                            .Bytes({1, 2, 3})
                                            .get()},
      {"key-value entry past the end", Rgb8(1, 1, 1, 1).KeyValueBytes(8).U32(100).get()},
      // Filament ends the process on a pixel layout that does not fit the internal format.
      {"RGB8 texels given as RGBA",
       KtxBytes(KtxBundle::UNSIGNED_BYTE, KtxBundle::RGBA, KtxBundle::RGB8, 1, 1, 1, 1)
           .U32(4)
           .Bytes({1, 2, 3, 4})
           .get()},
      {"unknown pixel type", KtxBytes(0x20001401, KtxBundle::RGB, KtxBundle::RGB8, 1, 1, 1, 1)
                                 .U32(3)
                                 .Bytes({1, 2, 3})
                                 .get()},
      // Filament ends the process on a level without data, or on an unknown compressed format.
      {"empty level", Rgb8(1, 1, 1, 1).U32(0).get()},
      {"empty compressed level", KtxBytes(0, 0, KtxBundle::RGB_S3TC_DXT1, 4, 4, 1, 1).U32(0).get()},
      {"compressed RGBA8", KtxBytes(0, 0, KtxBundle::RGBA8, 1, 1, 1, 1).U32(4).Fill(4, 0).get()},
      // Filament refuses to upload a level that a texture of this size does not have.
      {"more levels than the size has",
       Rgb8(1, 1, 1, 2).U32(3).Bytes({1, 2, 3}).U32(3).Bytes({1, 2, 3}).get()},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(Check(c.bytes, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(Ktx1Check, AcceptedFilesAreReadWithinTheirBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t level0_size;
  };
  const Case cases[] = {
      {"RGB8 levels back to back",
       Rgb8(2, 2, 1, 2).U32(12).Fill(12, 7).U32(3).Bytes({1, 2, 3}).get(), 12},
      {"cube of 1x1 RGB8 faces back to back",
       [] {
         KtxBytes k = Rgb8(1, 1, 6, 1).U32(3);
         for (int f = 0; f < 6; ++f) k.Bytes({1, 2, 3});
         return k.get();
       }(),
       3},
      {"key-value entry padded to four bytes",
       Rgb8(1, 1, 1, 1)
           .KeyValueBytes(12)
           .U32(6)
           .Bytes({'s', 'h', 0, '1', ' ', '2', 0, 0})
           .U32(3)
           .Bytes({1, 2, 3})
           .get(),
       3},
      {"last level without its padding", Rgb8(1, 1, 1, 1).U32(3).Bytes({1, 2, 3}).get(), 3},
  };
  for (const Case& c : cases) {
    std::string why;
    ASSERT_TRUE(Check(c.bytes, &why)) << c.name << ": " << why;
    GuardedCopy copy(c.bytes);
    KtxBundle bundle(copy.data(), uint32_t(c.bytes.size()));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(bundle.getBlob({0, 0, 0}, &data, &size)) << c.name;
    EXPECT_EQ(size, c.level0_size) << c.name;
  }
}

// A file of six faces is held to the driver's cube-map limit, any other to its 2-D limit. In a
// child process: the limits are the process's.
TEST(Ktx1Check, CubeFilesAreBoundByTheCubeMapLimitAndOthersByTheTwoDimensionalOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto held_apart = [] {
    kinevo::NoteDriverTextureLimits(4, 2);
    auto cube = [](uint32_t side) {
      KtxBytes k = Rgb8(side, side, 6, 1).U32(3 * side * side);
      for (int f = 0; f < 6; ++f) k.Fill(3 * side * side, 7);
      return k.get();
    };
    std::string why;
    return Check(Rgb8(4, 1, 1, 1).U32(12).Fill(12, 7).get()) &&
           !Check(Rgb8(5, 1, 1, 1).U32(15).Fill(15, 7).get()) && Check(cube(2)) &&
           !Check(cube(3), &why) && why.find("image size out of range") != std::string::npos;
  };
  EXPECT_EXIT(std::exit(held_apart() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
