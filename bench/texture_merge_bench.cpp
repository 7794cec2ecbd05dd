// What merging one frame's texture commands into those waiting for take_messages costs
// (MergeTextureCommands, which HeadlessUi::BuildFrame runs with the session mutex held), for
// 10,000, 20,000 and 40,000 commands, in three frames:
//   "new"      - N images uploaded between two frames: N whole-texture commands, none pending;
//   "replaced" - N images waiting whole (their frame not taken) are uploaded again at another
//                size: N destroys and N wholes of new wire ids onto N pending commands;
//   "updated"  - N/8 textures hold 8 pending updates each and get one more: the updates pile up
//                past the limit and each texture's become one whole-texture command.
// The baseline, timed in the same rounds and taking turns with the merge, moves the same new
// commands onto the same pending list without merging anything: what touching each command once
// costs. A merge that is linear in the commands keeps its time per command, and its ratio to the
// baseline, the same from 10,000 to 40,000.
//
//     build/bench/kv_texture_merge_bench [repeats=5] [rounds=5]
//
// The machine's load average is printed at the start and after each repeat: times taken under
// load are only a guide.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/web/texture_command_merge.h"
#include "studio/web/ui_texture.h"

namespace {

using kinevo::studio::FrameTextures;
using kinevo::studio::TextureOp;
using Clock = std::chrono::steady_clock;
using Commands = std::vector<std::vector<uint8_t>>;

constexpr int kSide = 2;  // every texture 2 x 2 RGBA
const std::vector<uint8_t> kPixels(kSide* kSide * 4, 7);

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::vector<uint8_t> WholeCommand(int32_t wire_id) {
  return kinevo::studio::EncodeTextureMessage(
      wire_id, TextureOp::WHOLE, {kinevo::studio::TextureFormat::RGBA32, kSide, kSide, kPixels},
      {0, 0, kSide, kSide});
}

std::vector<uint8_t> UpdateCommand(int32_t wire_id) {
  return kinevo::studio::EncodeTextureMessage(
      wire_id, TextureOp::UPDATE, {kinevo::studio::TextureFormat::RGBA32, kSide, kSide, kPixels},
      {0, 0, 1, 1});
}

// Every wire id is a 2 x 2 texture that the frame listed.
class BenchTextures final : public FrameTextures {
 public:
  std::optional<size_t> WholeSize(int32_t) const override {
    return kinevo::studio::kTextureHeaderSize + kPixels.size();
  }
  std::optional<std::vector<uint8_t>> Whole(int32_t wire_id) const override {
    return WholeCommand(wire_id);
  }
};

struct Frame {
  Commands pending;
  Commands commands;
};

Frame MakeFrame(const std::string& kind, int n) {
  Frame frame;
  if (kind == "new") {
    for (int i = 0; i < n; ++i) frame.commands.push_back(WholeCommand(i + 1));
  } else if (kind == "replaced") {
    for (int i = 0; i < n; ++i) frame.pending.push_back(WholeCommand(i + 1));
    for (int i = 0; i < n; ++i)
      frame.commands.push_back(kinevo::studio::EncodeTextureDestroy(i + 1));
    for (int i = 0; i < n; ++i) frame.commands.push_back(WholeCommand(n + i + 1));
  } else {
    const int textures = n / 8;
    for (int k = 0; k < 8; ++k) {
      for (int i = 0; i < textures; ++i) frame.pending.push_back(UpdateCommand(i + 1));
    }
    for (int i = 0; i < textures; ++i) frame.commands.push_back(UpdateCommand(i + 1));
  }
  return frame;
}

// Seconds that `run` takes on a fresh copy of `frame`; the copy is not timed.
template <typename Run>
double TimeOnCopy(const Frame& frame, Run run) {
  Frame copy = frame;
  const Clock::time_point start = Clock::now();
  run(copy);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (copy.pending.empty()) std::abort();  // keeps the work from being optimised away
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::vector<std::string> kinds = {"new", "replaced", "updated"};
  const std::vector<int> sizes = {10000, 20000, 40000};
  const BenchTextures textures;

  std::printf("%d repeats of %d rounds; load average at start %s\n", repeats, rounds,
              LoadAverage().c_str());
  std::map<std::pair<std::string, int>, std::vector<double>> merge_times, base_times;
  std::map<std::pair<std::string, int>, std::vector<double>> ratios;
  std::map<std::pair<std::string, int>, size_t> command_counts;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    for (const std::string& kind : kinds) {
      for (int n : sizes) {
        const Frame frame = MakeFrame(kind, n);
        const auto key = std::make_pair(kind, n);
        command_counts[key] = frame.pending.size() + frame.commands.size();
        for (int round = 0; round < rounds; ++round) {
          const auto merge = [&](Frame& f) {
            kinevo::studio::MergeTextureCommands(f.pending, std::move(f.commands), textures);
          };
          const auto append = [](Frame& f) {
            for (std::vector<uint8_t>& command : f.commands)
              f.pending.push_back(std::move(command));
          };
          // The two take turns, each going first in every other round.
          double merged = 0, appended = 0;
          if (round % 2 == 0) {
            merged = TimeOnCopy(frame, merge);
            appended = TimeOnCopy(frame, append);
          } else {
            appended = TimeOnCopy(frame, append);
            merged = TimeOnCopy(frame, merge);
          }
          merge_times[key].push_back(merged);
          base_times[key].push_back(appended);
          ratios[key].push_back(merged / appended);
        }
      }
    }
    std::printf("repeat %d: load average %s\n", repeat + 1, LoadAverage().c_str());
  }

  std::printf("\nMedians of %d x %d; 'per command' counts the pending and the new commands\n",
              repeats, rounds);
  std::printf(
      "| frame | N | commands | merge ms | per command ns | baseline ms | merge / baseline |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const std::string& kind : kinds) {
    for (int n : sizes) {
      const auto key = std::make_pair(kind, n);
      const double merge = Median(merge_times[key]);
      std::printf("| %s | %d | %zu | %.3f | %.1f | %.3f | %.1f |\n", kind.c_str(), n,
                  command_counts[key], 1e3 * merge, 1e9 * merge / double(command_counts[key]),
                  1e3 * Median(base_times[key]), Median(ratios[key]));
    }
  }
  std::printf(
      "\nThe ratio is the median of per-round ratios: the merge and its baseline ran one right "
      "after the other, so a change of load between rounds cancels out.\n");
  return 0;
}
