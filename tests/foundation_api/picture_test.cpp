// Picture downloads into sprites on scene images.
#include "foundation/api/picture.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <nlohmann/json.hpp>

#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scheduler.h"
#include "platform/crash/reporter.h"
#include "tests/support/http_fixture/http_fixture.h"

namespace {

using namespace foundation::api;
using testsupport::PreparedAnswer;

// A 3x2 PNG: red, green, blue / white, black, transparent.
std::string TestPng() {
  // Four bytes per pixel in red, green, blue, alpha order, top row first, which is also how the
  // texture checks index the decoded result.
  const unsigned char px[] = {255, 0,   0,   255, 0, 255, 0, 255, 0, 0, 255, 255,
                              255, 255, 255, 255, 0, 0,   0, 255, 0, 0, 0,   0};
  std::string out;
  // The callback appends to the string behind ctx, so the bytes add up however many pieces the
  // writer hands over. The last argument is the row stride: 3 pixels of 4 bytes, 12 in all.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
      },
      &out, 3, 2, 4, px, 3 * 4);
  return out;
}

// The address and target are taken by value so they live in the coroutine's frame across
// suspensions. The client, the reporter and done are only referred to and must outlive the
// routine; done gets its value last, so it doubles as the finished signal.
engine::Routine Load(platform::http::Client& http, std::optional<std::string> address,
                     engine::ObjectRef target, platform::crash::Reporter* reporter,
                     std::optional<bool>& done) {
  co_await engine::next_frame();  // as a screen's routine, started from its Start and waiting later
  done = co_await LoadImage(http, std::move(address), std::move(target), reporter);
}

class PictureTest : public ::testing::Test {
 protected:
  // The image starts with a known sprite, so comparing pointers tells a replaced picture from one
  // left in place.
  void SetUp() override {
    image = &avatar->Add<engine::Image>();
    image->sprite = old_sprite;
  }

  // Drives the engine until the routine has stored its answer. An unfinished load comes back as
  // nullopt, which equals neither true nor false, so callers' comparisons fail on it too.
  std::optional<bool> RunLoad(std::optional<std::string> address) {
    std::optional<bool> done;
    engine.routines().Start(Load(http, std::move(address), avatar->ref(), &reporter, done), this);
    EXPECT_TRUE(engine.RunUntil([&] { return done.has_value(); }));
    return done;
  }

  // Members are built in this order and destroyed in reverse: the engine needs the clock, the
  // client needs the engine, and the reporter needs the folder's path.
  testsupport::TempDir dir{"mafia-picture"};
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  testsupport::HttpFixture server;
  platform::http::Client http{engine, {.extra_ca_file = ""}};
  platform::crash::Reporter reporter{
      platform::crash::Config{.data_folder = dir.path(), .upload_address = ""}};
  std::shared_ptr<engine::Object> avatar = engine::Object::Create("Avatar");
  engine::Image* image = nullptr;
  std::shared_ptr<engine::Sprite> old_sprite = std::make_shared<engine::Sprite>();
};

TEST_F(PictureTest, PngArrivesAsACentredSprite) {
  server.Answer("/media/a.png", PreparedAnswer{.body = TestPng(), .content_type = "image/png"});
  // The path is added without a leading slash, so base_url() has to end with one to match the
  // answer registered above.
  std::string address = server.base_url() + "media/a.png";
  EXPECT_EQ(RunLoad(address), true);
  ASSERT_NE(image->sprite, old_sprite);
  const engine::Sprite& s = *image->sprite;
  ASSERT_TRUE(s.texture);
  EXPECT_EQ(s.texture->width, 3);
  EXPECT_EQ(s.texture->height, 2);
  EXPECT_EQ(s.rect.x, 0);
  EXPECT_EQ(s.rect.y, 0);
  EXPECT_EQ(s.rect.width, 3);
  EXPECT_EQ(s.rect.height, 2);
  EXPECT_EQ(s.pivot_x, 0.5f);
  EXPECT_EQ(s.pivot_y, 0.5f);
  EXPECT_EQ(s.name, address);
  // 3 x 2 pixels of 4 bytes make 24; the fatal check guards the indexing below, which reaches byte
  // 4 * 5 + 3 = 23.
  ASSERT_EQ(s.texture->rgba.size(), 24u);
  // This also settles row order: with the bottom row first, pixel 1 would be black and give 0
  // here.
  EXPECT_EQ(s.texture->rgba[4 * 1 + 1], 255);  // top row, green pixel
  EXPECT_EQ(s.texture->rgba[4 * 3 + 0], 255);  // bottom row starts white
  EXPECT_EQ(s.texture->rgba[4 * 5 + 3], 0);    // last pixel transparent
  // Only the one header, no token.
  auto got = server.last();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_FALSE(got.HasHeader("Authorization"));
  EXPECT_FALSE(got.HasHeader("Accept"));
  EXPECT_EQ(reporter.report_count(), 0u);
}

TEST_F(PictureTest, AbsentAddressMakesNoRequest) {
  EXPECT_EQ(RunLoad(std::nullopt), false);
  // Extra frames give a request sent late the chance to show up in the server's count.
  for (int i = 0; i < 5; ++i) engine.Tick();
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(image->sprite, old_sprite);
  EXPECT_EQ(reporter.report_count(), 0u);
}

TEST_F(PictureTest, FailedDownloadKeepsThePictureAndIsReported) {
  server.Answer("/missing.png",
                PreparedAnswer{.status = 404, .body = "not here", .content_type = "text/plain"});
  EXPECT_EQ(RunLoad(server.base_url() + "missing.png"), false);
  EXPECT_EQ(image->sprite, old_sprite);
  auto report = nlohmann::json::parse(reporter.last_report());
  // The report carries the status line, not the body "not here".
  EXPECT_EQ(report["message"], "Failed to load image. Error: HTTP/1.1 404 Not Found");
}

TEST_F(PictureTest, UndecodableBodyKeepsThePicture) {
  server.Answer("/bad.png", PreparedAnswer{.body = "not a picture", .content_type = "image/png"});
  std::optional<PictureResult> got;
  auto routine = [&]() -> engine::Routine {
    // The lambda's captures are reached through the closure object, so it is kept in a named
    // variable that outlives the running coroutine.
    got = co_await DownloadPicture(http, server.base_url() + "bad.png");
  };
  engine.routines().Start(routine(), this);
  ASSERT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
  EXPECT_TRUE(got->requested);
  EXPECT_FALSE(got->ok());
  // The transfer itself succeeded, so the failure shows as a processing outcome, with requested
  // still true.
  EXPECT_EQ(got->response.outcome, platform::http::Outcome::DataProcessingError);
  EXPECT_FALSE(got->error.empty());
  EXPECT_EQ(RunLoad(server.base_url() + "bad.png"), false);
  EXPECT_EQ(image->sprite, old_sprite);
  // Two downloads but one report: DownloadPicture was given no reporter, so only the LoadImage run
  // adds to the count.
  EXPECT_EQ(reporter.report_count(), 1u);
}

TEST_F(PictureTest, TargetGoneBeforeTheAnswerIsLeftAlone) {
  server.Answer("/a.png", PreparedAnswer{.body = TestPng(), .content_type = "image/png"});
  std::optional<bool> done;
  engine.routines().Start(Load(http, server.base_url() + "a.png", avatar->ref(), &reporter, done), this);
  // Load is still waiting for its next frame here, so LoadImage starts with a reference whose
  // object has already been released.
  avatar.reset();
  ASSERT_TRUE(engine.RunUntil([&] { return done.has_value(); }));
  EXPECT_EQ(done, false);
}

TEST_F(PictureTest, CallbackFormSetsTheImage) {
  server.Answer("/a.png", PreparedAnswer{.body = TestPng(), .content_type = "image/png"});
  std::optional<PictureResult> got;
  auto id = LoadImage(http, server.base_url() + "a.png", avatar->ref(), &reporter,
                      [&](const PictureResult& r) { got = r; });
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
  EXPECT_TRUE(got->ok());
  EXPECT_EQ(image->sprite, got->sprite);

  bool none_called = false;
  // With no address the id is 0 and the callback runs before the call returns, as no frame is
  // driven before the check. The flag turns true only if the callback ran and saw requested as
  // false.
  EXPECT_EQ(LoadImage(http, std::nullopt, avatar->ref(), &reporter,
                      [&](const PictureResult& r) { none_called = !r.requested; }),
            0u);
  EXPECT_TRUE(none_called);
}

}  // namespace
