/*
 * Exercises a render context and its render targets on a backend that draws nothing, checking
 * frame numbers, scene preparation, swap chain sizes, pixel reads and error reports. Most tests
 * use one fixture that installs the test assets, captures reports and builds the context; each
 * then passes requests to Render and compares the counters, the scene log and the captured
 * messages. The scene log is shared by the recording scenes, so it is cleared for each test. Tests
 * that switch reports to throwing restore the previous mode before going on. The driver limits
 * belong to the process and are tested in a child process.
 */
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kinevo/kv_error.h>

#include "studio/render/render_context.h"
#include "studio/render/render_limits.h"
#include "studio/render/render_target.h"
#include "studio/render/texture.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/noop_engine.h"
#include "tests/studio/render/recording_scene.h"
#include "tests/studio/render/test_assets.h"

namespace {

using filament::backend::Backend;
using kinevo::RenderContext;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds the smallest request the context accepts: a scene, a viewport and, unless the target is
// null, a render target. A null target means the window.
kvrfRenderRequest_ Request(kinevo::SceneView* scene, kvrRect_ viewport,
                           kinevo::RenderTarget* target = nullptr) {
  // The braces value-initialise the request, so fields not set here, such as the camera, are not
  // left indeterminate.
  kvrfRenderRequest_ request{};
  request.scene = scene;
  request.viewport = viewport;
  request.target = target;
  return request;
}

// Members are built in the order they are declared, before the constructor body runs. That is why
// the assets are installed through a comma expression in a member initialiser: in the body it
// would come after the context was built.
class NoopContext : public ::testing::Test {
 protected:
  // The log is static and outlives a test, so entries left by an earlier one would otherwise be
  // counted here.
  NoopContext() { RecordingScene::Log().clear(); }
  // The provider comes first: the context's library reads its packages when it is built.
  bool assets_ = (TestAssets::Use(), true);
  // Declared ahead of the context, so it exists while the context is built and until after the
  // context is destroyed.
  ErrorCapture errors_;
  RenderContext context_{kvrfContextConfig_{}, Backend::NOOP};
};

// Calls with no requests and no reads still take a number, and Render returns the number it took.
TEST_F(NoopContext, FramesAreNumberedFromOneEvenWhenNothingIsDrawn) {
  EXPECT_EQ(context_.frame_count(), 0u);
  EXPECT_EQ(context_.Render({}, {}), 1u);
  EXPECT_EQ(context_.Render({}, {}), 2u);
  EXPECT_EQ(context_.Render({}, {}), 3u);
  // Every frame waits for the one before it.
  EXPECT_EQ(context_.completed_frame(), 2u);
  // Render has waited for frame 2 but not for its own frame 3; waiting by number moves the
  // completed count from 2 to 3.
  context_.WaitForFrame(3);
  EXPECT_EQ(context_.completed_frame(), 3u);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Scene B is requested at x 0 and x 20 with A between them. Preparing per request would log three
// entries; preparing per scene logs two, and B's single entry carries both of its viewports.
TEST_F(NoopContext, EachSceneIsPreparedOnceBeforeAnythingIsDrawn) {
  RecordingScene a("A", context_), b("B", context_);
  const kvrfRenderRequest_ requests[] = {Request(&b, {0, 0, 10, 10}), Request(&a, {10, 0, 10, 10}),
                                         Request(&b, {20, 0, 10, 10})};
  context_.Render(requests, {});
  const auto& log = RecordingScene::Log();
  // Two preparations and three renders. The assertion is fatal because the iterators below step
  // past the first two entries.
  ASSERT_EQ(log.size(), 5u);
  // The order of scenes during preparation is left open, so the first two entries are compared as
  // a set.
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 2),
              ::testing::UnorderedElementsAre("prepare B 0 20", "prepare A 10"));
  // Drawing has to follow the order of the requests, even though that returns to B after A.
  EXPECT_THAT(std::vector<std::string>(log.begin() + 2, log.end()),
              ElementsAre("render B 0", "render A 10", "render B 20"));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The window has to cover the far edges of the viewports: the width is the largest x + width, here
// 640 + 640 = 1280, and the height the largest y + height, 480.
TEST_F(NoopContext, SwapChainsFollowTheLargestExtentAndIgnoreEmptyViewports) {
  RecordingScene scene("S", context_);
  const kvrfRenderRequest_ side_by_side[] = {Request(&scene, {0, 0, 640, 480}),
                                             Request(&scene, {640, 0, 640, 480})};
  context_.Render(side_by_side, {});
  EXPECT_EQ(context_.window_width(), 1280);
  EXPECT_EQ(context_.window_height(), 480);
  filament::SwapChain* window = context_.window_swap_chain();
  // Fatal, since the pointer comparison below would prove nothing if both pointers were null.
  ASSERT_NE(window, nullptr);
  // None of the requests has a target, so no offscreen swap chain was made.
  EXPECT_EQ(context_.offscreen_swap_chain(), nullptr);

  const kvrfRenderRequest_ empty[] = {Request(&scene, {0, 0, 0, 480})};
  context_.Render(empty, {});
  EXPECT_EQ(context_.window_swap_chain(), window) << "a zero-width extent keeps the swap chain";
  EXPECT_EQ(context_.window_width(), 1280);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The limit applies to position plus size, not to size alone: 16000 + 385 and 16384 + 1 both reach
// 16385, one past 16384, the first across and the second down. A refused call leaves the 64 x 48
// swap chain as it was.
TEST_F(NoopContext, ViewportsBeyondTheLargestSurfaceKeepTheSwapChains) {
  RecordingScene scene("S", context_);
  const kvrfRenderRequest_ small[] = {Request(&scene, {0, 0, 64, 48})};
  context_.Render(small, {});
  filament::SwapChain* window = context_.window_swap_chain();
  // A surface this large would go to X as it is, which refuses it by ending the process.
  for (kvrRect_ viewport :
       {kvrRect_{0, 0, 2147483647, 8}, kvrRect_{16000, 0, 385, 8}, kvrRect_{0, 16384, 8, 1}}) {
    // Each round must see its own report only, as the match below expects exactly one message.
    errors_.Clear();
    const kvrfRenderRequest_ huge[] = {Request(&scene, viewport)};
    context_.Render(huge, {});
    EXPECT_THAT(errors_.messages(), ElementsAre(::testing::StartsWith("The viewports reach ")));
    EXPECT_EQ(context_.window_swap_chain(), window);
    EXPECT_EQ(context_.window_width(), 64);
    EXPECT_EQ(context_.window_height(), 48);
  }
  errors_.Clear();
  // 16000 + 384 = 16384 lands exactly on the limit, which is still allowed, so the window grows
  // and nothing is reported.
  const kvrfRenderRequest_ at_the_limit[] = {Request(&scene, {16000, 0, 384, 8})};
  context_.Render(at_the_limit, {});
  EXPECT_EQ(context_.window_width(), kinevo::kMaxSurfaceSide);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// With no earlier draw there is no swap chain to keep, unlike the empty viewport that follows a
// real one. The call reports this and still returns frame number 1.
TEST_F(NoopContext, FirstDrawWithAnEmptyViewportIsRefusedInsteadOfUsingNoSwapChain) {
  RecordingScene scene("S", context_);
  const kvrfRenderRequest_ empty[] = {Request(&scene, {0, 0, 0, 0})};
  EXPECT_EQ(context_.Render(empty, {}), 1u);
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Nothing to draw into: the request's viewport is empty."));
  // The scene was prepared but has no render entry: the refusal falls between preparing and
  // drawing.
  EXPECT_THAT(RecordingScene::Log(), ElementsAre("prepare S 0"));
}

// Counts finished reads. The object is handed over as the read's user pointer, so it has to
// outlive the read.
struct ReadLog {
  int calls = 0;
  // Static, so that it fits a plain function pointer; the user pointer brings the object back.
  static void Done(void* user) { ++static_cast<ReadLog*>(user)->calls; }
};

// A frame with a read is waited for inside Render itself, so its number is already the completed
// one on return. Without a read, the completed count stays one frame behind.
TEST_F(NoopContext, TargetReadRunsTheCallbackOnceTheFrameIsDone) {
  RecordingScene scene("S", context_);
  kinevo::RenderTarget target(context_.engine(),
                              {64, 32, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  // 64 x 32 pixels of four bytes each, 8192 bytes, which the read request has to state exactly.
  std::vector<uint8_t> pixels(64 * 32 * 4);
  ReadLog log;
  const kvrfRenderRequest_ requests[] = {Request(&scene, {0, 0, 64, 32}, &target)};
  const kvrfReadPixelsRequest_ read[] = {
      {nullptr, pixels.data(), pixels.size(), &ReadLog::Done, &log}};
  const uint64_t frame = context_.Render(requests, read);
  // Checked without a WaitForFrame in between: the callback must have run before Render returned.
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(context_.completed_frame(), frame);
  EXPECT_EQ(context_.offscreen_width(), 64);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// One row of the refusal table: what to pass to Render, and the reports and callback runs to
// expect from it.
struct ReadRefusal {
  const char* name;
  bool with_target;
  uint64_t bytes;  // ~0: no read request at all
  // How many copies of the same read request are passed. With 0 the request is built but not
  // handed over, so its byte count plays no part.
  int reads;
  std::vector<std::string> messages;
  int callbacks;
};

// A refused read must not run its callback, since that would tell the caller the buffer is filled.
// Two reads are the exception: the extra one is reported, the other is carried out, and the
// callback runs once.
TEST_F(NoopContext, ReadRefusalsAreReportedAndNeverClaimPixels) {
  const uint64_t kNone = ~uint64_t(0);
  // 8 x 8 pixels of four bytes, 256; the wrong count in the table is one less, 255.
  const uint64_t kExact = 8 * 8 * 4;
  const ReadRefusal cases[] = {
      {"target without read",
       true,
       kNone,
       0,
       {"Rendering to a render target without a read request is pointless."},
       0},
      {"zero-size buffer", true, 0, 1, {"Output buffer size is zero."}, 0},
      {"wrong byte count", true, kExact - 1, 1, {"Invalid number of bytes."}, 0},
      {"window read", false, kExact, 1, {"Cannot read pixels from the window."}, 0},
      {"two reads", true, kExact, 2, {"Only one read request is supported for now."}, 1},
      {"read without requests", false, kExact, 1, {"No pixels were read."}, 0},
  };
  kinevo::RenderTarget target(context_.engine(), {8, 8, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  std::vector<uint8_t> pixels(kExact);
  for (const ReadRefusal& c : cases) {
    errors_.Clear();
    RecordingScene::Log().clear();
    // Made anew in each round, after the log was cleared, so that the log check below sees one
    // round only.
    RecordingScene scene("S", context_);
    ReadLog log;
    const kvrfReadPixelsRequest_ read = {nullptr, pixels.data(), c.bytes, &ReadLog::Done, &log};
    // The copies share one user pointer, so a count of 1 for two reads shows that only one of them
    // ran.
    const std::vector<kvrfReadPixelsRequest_> reads(c.reads, read);
    std::vector<kvrfRenderRequest_> requests;
    // This row is recognised by its name, so renaming it in the table alone would give it a
    // request and change what it tests.
    if (std::string(c.name) != "read without requests") {
      requests.push_back(Request(&scene, {0, 0, 8, 8}, c.with_target ? &target : nullptr));
    }
    context_.Render(requests, reads);
    EXPECT_EQ(errors_.messages(), c.messages) << c.name;
    EXPECT_EQ(log.calls, c.callbacks) << c.name;
    // A refused read does not cancel the drawing: each row with a request still prepares and
    // renders its scene once.
    if (!requests.empty()) {
      EXPECT_THAT(RecordingScene::Log(), ElementsAre("prepare S 0", "render S 0")) << c.name;
    }
  }
}

// One read request serves each request that has a target, all into the same buffer, so the later
// pixels replace the earlier ones. The callback belongs to the last of these reads and runs once,
// or not at all if that last read is refused.
TEST_F(NoopContext, EveryTargetRequestIsReadInInputOrder) {
  RecordingScene scene("S", context_);
  kinevo::RenderTarget first(context_.engine(), {4, 4, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  kinevo::RenderTarget second(context_.engine(), {4, 4, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  kinevo::RenderTarget smaller(context_.engine(),
                               {2, 2, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  // 64 bytes match a 4 x 4 target; the 2 x 2 one would need 16, so reading it with this count is
  // refused.
  std::vector<uint8_t> pixels(4 * 4 * 4);
  struct Case {
    const char* name;
    std::vector<kinevo::RenderTarget*> targets;
    std::vector<std::string> messages;
    // With the small target first, its read is reported and the later one still completes, giving
    // 1. With it last, the closing read is the refused one, giving 0.
    int callbacks;
  };
  const Case cases[] = {
      {"two passes into one target", {&first, &first}, {}, 1},
      {"two targets", {&first, &second}, {}, 1},
      // The second read is made, and refused: the buffer would not end with its pixels.
      {"last target of another size", {&first, &smaller}, {"Invalid number of bytes."}, 0},
      {"first target of another size", {&smaller, &first}, {"Invalid number of bytes."}, 1},
  };
  for (const Case& c : cases) {
    errors_.Clear();
    ReadLog log;
    std::vector<kvrfRenderRequest_> requests;
    for (kinevo::RenderTarget* target : c.targets) {
      requests.push_back(Request(&scene, {0, 0, 4, 4}, target));
    }
    const kvrfReadPixelsRequest_ read[] = {
        {nullptr, pixels.data(), pixels.size(), &ReadLog::Done, &log}};
    context_.Render(requests, read);
    EXPECT_EQ(errors_.messages(), c.messages) << c.name;
    EXPECT_EQ(log.calls, c.callbacks) << c.name;
  }
}

// A scene whose drawing reports an error, the way a renderable with nothing to bind does.
class ReportingScene : public RecordingScene {
 public:
  using RecordingScene::RecordingScene;
  // Reports instead of drawing. In the throwing mode the report leaves through the context's
  // Render as an EngineError; otherwise this returns normally.
  void Render(filament::Renderer*, const kvrfRenderRequest_&) override {
    kvu_error("drawing failed");
  }
};

// Both requests go to the window and so share a frame, which the first one opens and the second
// one's throw interrupts. If it stayed open, the next call could not begin its own.
TEST_F(NoopContext, AReportThrownMidFrameStillEndsTheFrame) {
  RecordingScene good("G", context_);
  ReportingScene bad("B", context_);
  const kvrfRenderRequest_ requests[] = {Request(&good, {0, 0, 2, 2}), Request(&bad, {0, 0, 2, 2})};
  // The setter returns the mode it replaces, which is put back below so that later code sees
  // reports captured again.
  const int previous = kvu_setErrorMode(kvERRMODE_THROW);
  // The report is thrown while the frame that the first request opened is still open.
  EXPECT_THROW(context_.Render(requests, {}), kinevo::EngineError);
  kvu_setErrorMode(previous);
  // The interrupted call used up number 1. Drawing the good request alone shows that the context
  // is still usable.
  EXPECT_EQ(context_.Render({&requests[0], 1}, {}), 2u) << "a new frame begins as usual";
}

// The pixel buffer belongs to the caller, who may free it as soon as the exception arrives. Render
// therefore has to finish the queued read before letting the exception out.
TEST_F(NoopContext, AReportThrownAfterAReadWasQueuedWaitsForTheEngineBeforeLeaving) {
  RecordingScene good("G", context_);
  ReportingScene bad("B", context_);
  kinevo::RenderTarget target(context_.engine(), {2, 2, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  kinevo::RenderTarget other(context_.engine(), {2, 2, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  kinevo::RenderTarget tiny(context_.engine(), {1, 1, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  std::vector<uint8_t> pixels(2 * 2 * 4);
  // No callback here: the completed frame number is what shows that the engine is done.
  const kvrfReadPixelsRequest_ read[] = {{nullptr, pixels.data(), pixels.size(), nullptr, nullptr}};
  // Each second request reports after the first one's read into `pixels` was queued: a window
  // request with a read, a scene that fails to draw, a target the buffer does not fit.
  const std::vector<kvrfRenderRequest_> cases[] = {
      {Request(&good, {0, 0, 2, 2}, &target), Request(&good, {0, 0, 2, 2})},
      {Request(&good, {0, 0, 2, 2}, &target), Request(&bad, {0, 0, 2, 2}, &other)},
      {Request(&good, {0, 0, 2, 2}, &target), Request(&good, {0, 0, 1, 1}, &tiny)},
  };
  const int previous = kvu_setErrorMode(kvERRMODE_THROW);
  // Counts the throwing calls, so the expected frame number rises 1, 2, 3 with the cases.
  uint64_t frames = 0;
  for (const auto& requests : cases) {
    EXPECT_THROW(context_.Render(requests, read), kinevo::EngineError);
    ++frames;
    EXPECT_EQ(context_.frame_count(), frames) << "the call counts as a frame";
    // After a normal call without a read this would be one behind; equality shows that the wait
    // covered the call's own frame.
    EXPECT_EQ(context_.completed_frame(), frames) << "and the engine finished it before leaving";
  }
  kvu_setErrorMode(previous);
  errors_.Clear();
  // The first case without its failing second request: the same target and buffer work again, as
  // frame 4.
  EXPECT_EQ(context_.Render({&cases[0][0], 1}, read), frames + 1);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A call is a frame whether or not anything was drawn: one that leaves with a thrown report counts
// its frame wherever the report comes from, before the frame (more than one read request, viewports
// past the largest surface) or in it.
TEST_F(NoopContext, EveryCallCountsItsFrameAlsoWhenAReportIsThrown) {
  RecordingScene good("G", context_);
  ReportingScene bad("B", context_);
  // The requests are empty, as their number alone is enough to cause the report.
  const kvrfReadPixelsRequest_ two_reads[] = {{}, {}};
  const kvrfRenderRequest_ fine = Request(&good, {0, 0, 2, 2});
  const kvrfRenderRequest_ past_the_limit = Request(&good, {0, 0, kinevo::kMaxSurfaceSide + 1, 2});
  const kvrfRenderRequest_ failing = Request(&bad, {0, 0, 2, 2});
  // The spans own nothing; they point at the local requests above, which must stay in place until
  // the loop is done.
  struct Case {
    const char* name;
    std::span<const kvrfRenderRequest_> requests;
    std::span<const kvrfReadPixelsRequest_> reads;
  };
  const Case cases[] = {{"two read requests", {&fine, 1}, two_reads},
                        {"viewport past the largest surface", {&past_the_limit, 1}, {}},
                        {"a scene that fails to draw", {&failing, 1}, {}}};
  const int previous = kvu_setErrorMode(kvERRMODE_THROW);
  uint64_t frames = 0;
  for (const Case& c : cases) {
    EXPECT_THROW(context_.Render(c.requests, c.reads), kinevo::EngineError) << c.name;
    // The increment inside the macro is evaluated once, so the expected count rises by one per
    // case.
    EXPECT_EQ(context_.frame_count(), ++frames) << c.name;
  }
  kvu_setErrorMode(previous);
  EXPECT_EQ(context_.Render({&fine, 1}, {}), frames + 1);
}

TEST_F(NoopContext, FrameRateIsZeroUntilAFrameHasFinished) {
  // Starts at -1, so that a zero written by the call can be told from a field left untouched.
  kvrfFrameStats_ stats{-1};
  context_.GetFrameStats(0, &stats);
  EXPECT_EQ(stats.frame_rate, 0.0);
  // Each call waits for the previous frame, so at least two frames have finished when the loop
  // ends.
  for (int i = 0; i < 3; ++i) context_.Render({}, {});
  context_.GetFrameStats(0, &stats);
  // The rate depends on the machine's speed, so only its sign can be checked.
  EXPECT_GT(stats.frame_rate, 0.0);
}

TEST(RenderTarget, ResizeAndByteCounts) {
  NoopEngine engine;
  ErrorCapture errors;
  kinevo::RenderTarget target(engine.get(), {640, 480, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  EXPECT_NE(target.engine_target(), nullptr);
  // The texture id stands for the attachments: a resize that rebuilt them would show up as another
  // id.
  const uint64_t id = target.color_texture()->id;
  target.Resize(640, 480);
  EXPECT_EQ(target.color_texture()->id, id) << "the same size keeps the attachments";
  // One zero side empties the whole target: the height becomes 0 too although 100 was asked for,
  // and this is not reported as an error.
  target.Resize(0, 100);
  EXPECT_EQ(target.width(), 0);
  EXPECT_EQ(target.height(), 0);
  EXPECT_EQ(target.engine_target(), nullptr);
  EXPECT_EQ(target.color_texture(), nullptr);
  EXPECT_THAT(errors.messages(), IsEmpty());

  kinevo::RenderTarget rgb(engine.get(), {2, 2, PIXEL_FORMAT_RGB8, PIXEL_FORMAT_DEPTH32F});
  EXPECT_NE(rgb.engine_target(), nullptr);
  // A depth format cannot serve as the colour attachment. The constructor does not throw here; it
  // reports and leaves a target with no engine side.
  kinevo::RenderTarget depth_colour(engine.get(),
                                    {2, 2, PIXEL_FORMAT_DEPTH32F, PIXEL_FORMAT_DEPTH32F});
  EXPECT_EQ(depth_colour.engine_target(), nullptr);
  EXPECT_THAT(errors.messages(), ElementsAre("Unsupported pixel format: 5"));
  errors.Clear();
  std::vector<uint8_t> buffer(12);
  // Reading from such a target returns false and reports the format again.
  EXPECT_FALSE(depth_colour.ReadPixels(nullptr, buffer.data(), 16));
  EXPECT_THAT(errors.messages(), ElementsAre("Unsupported pixel format: 5"));
}

TEST(RenderTarget, SizesBeyondTheLargestSurfaceAreRefused) {
  NoopEngine engine;
  ErrorCapture errors;
  kinevo::RenderTarget target(engine.get(), {8, 8, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  // One past the limit. The refusal does not keep the old 8 x 8 attachments: the target ends up
  // empty, as after a resize to zero.
  target.Resize(8, kinevo::MaxTextureSide() + 1);
  EXPECT_EQ(target.engine_target(), nullptr);
  EXPECT_EQ(target.color_texture(), nullptr);
  EXPECT_EQ(target.width(), 0);
  kinevo::RenderTarget huge(engine.get(),
                            {2147483647, 8, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  EXPECT_EQ(huge.engine_target(), nullptr);
  // One report for the resize and one for the constructor.
  EXPECT_EQ(errors.messages().size(), 2u);
  errors.Clear();
  // A refused target is not lost; a later size that fits, here exactly at the limit, gives it
  // attachments again.
  target.Resize(kinevo::MaxTextureSide(), 1);
  EXPECT_NE(target.engine_target(), nullptr);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// Lowers the limits as a driver reporting 4096 and 2048 does, then makes textures, targets and
// frames on both sides of each; true when the 2-D sizes are held to 4096 and cube faces to 2048.
bool DriverLimitsHoldApart() {
  // Runs without the fixture, so the assets have to be installed here before the context below is
  // built.
  TestAssets::Use();
  // Comes before anything is created, so that the sizes below are judged against the lowered
  // limits.
  kinevo::NoteDriverTextureLimits(4096, 2048);
  kinevo::NoteDriverTextureLimits(0, 32768);  // unread and larger values change nothing
  NoopEngine engine;
  ErrorCapture errors;
  const kvrfTexture_ at(engine.get(),
                        {4096, 1, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0);
  // One past the limit in height only, showing that both sides are checked.
  const kvrfTexture_ past(engine.get(),
                          {1, 4097, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0);
  // For this type the size is that of a single face, so 2048 x 2048 sits exactly on the face
  // limit.
  const kvrfTexture_ cube_at(engine.get(),
                             {2048, 2048, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_CUBE}, 0);
  // Six faces stacked in one image: 6 x 2049 = 12294 rows. The report must name the face limit of
  // 2048, not the 2-D limit that the height also exceeds.
  const kvrfTexture_ cube_past(
      engine.get(), {2049, 6 * 2049, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_SKYBOX}, 0);
  // 3000 lies between the two limits, so it passes only if targets are held to 4096 and not to the
  // cube faces' 2048.
  const kinevo::RenderTarget wide(engine.get(),
                                  {3000, 8, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  const kinevo::RenderTarget too_wide(engine.get(),
                                      {4097, 8, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  RenderContext context({}, Backend::NOOP);
  RecordingScene scene("S", context);
  // The first viewport reaches 3000; the second reaches 1000 + 3097 = 4097, one too far.
  const kvrfRenderRequest_ viewports[] = {Request(&scene, {0, 0, 3000, 8}),
                                          Request(&scene, {1000, 0, 3097, 8})};
  context.Render({&viewports[0], 1}, {});
  // Taken between the two draws: the width must be 3000 after the first and still 3000 after the
  // refused second.
  const bool drawn_wide = context.window_width() == 3000;
  context.Render({&viewports[1], 1}, {});
  // Compared as a whole, so the reports must come in the order in which the objects above are made
  // and drawn.
  const std::vector<std::string> expected = {
      "Texture of 1 x 4097 pixels is too large: at most 4096 pixels a side.",
      "Cube map of 2049 x 12294 pixels is too large: its faces may be at most 2048 pixels a side.",
      "Render target size 4097 x 8 is too large: at most 4096 pixels a side.",
      "The viewports reach 4097 pixels; at most 4096 pixels a side can be drawn."};
  // The parent judges the exit code alone; the messages on stderr help to explain a failure.
  for (const std::string& message : errors.messages())
    std::fprintf(stderr, "%s\n", message.c_str());
  return kinevo::MaxTextureSide() == 4096 && kinevo::MaxCubeMapSide() == 2048 &&
         at.engine_texture() && !past.engine_texture() && cube_at.engine_texture() &&
         !cube_past.engine_texture() && wide.engine_target() && !too_wide.engine_target() &&
         drawn_wide && context.window_width() == 3000 && errors.messages() == expected;
}

// A driver's limits, where below the renderer's own, lower it: GL_MAX_TEXTURE_SIZE for 2-D
// textures, render targets and viewports, GL_MAX_CUBE_MAP_TEXTURE_SIZE for a cube map's faces, each
// apart. In a child process: the limits are the process's.
TEST(RenderTarget, ADriversLimitsBoundTwoDimensionalSizesAndCubeFacesApart) {
  // This style starts the test program afresh for the child instead of only forking, so the child
  // does not inherit a process whose other threads are gone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any output, leaving the exit code to decide.
  EXPECT_EXIT(std::exit(DriverLimitsHoldApart() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(GraphicsApi, DefaultResolvesToOpenGlAndUnknownValuesAreReported) {
  ErrorCapture errors;
  EXPECT_EQ(kinevo::BackendOfGraphicsApi(GRAPHICS_API_DEFAULT), Backend::OPENGL);
  EXPECT_EQ(kinevo::BackendOfGraphicsApi(GRAPHICS_API_OPENGL), Backend::OPENGL);
  EXPECT_THAT(errors.messages(), IsEmpty());
  // An unknown value is reported and then falls back to OpenGL, so the caller still gets a usable
  // backend.
  EXPECT_EQ(kinevo::BackendOfGraphicsApi(7), Backend::OPENGL);
  EXPECT_THAT(errors.messages(), ElementsAre("Unsupported graphics API: 7"));
}

TEST(GraphicsApi, WithoutADisplayTheContextReportsInsteadOfEndingTheProcess) {
  ErrorCapture errors;
  const char* display = std::getenv("DISPLAY");
  // Copied because changing the environment may invalidate the pointer that getenv returned.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  EXPECT_THROW(RenderContext(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0}),
               std::runtime_error);
  // Put back only if it was set before, so an unset variable does not come back as an empty one.
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_THAT(errors.messages(),
              ElementsAre("Cannot create an OpenGL render context: DISPLAY is not set. Rendering "
                          "needs an X display, also for offscreen targets: run under xvfb-run "
                          "(see the README)."));
}

}  // namespace
