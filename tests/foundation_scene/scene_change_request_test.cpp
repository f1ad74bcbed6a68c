// A scene change ends the old screen's routines, and with them its requests in flight.
#include <gtest/gtest.h>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "engine/scheduler.h"
#include "foundation/scene/change_scene.h"
#include "platform/crash/reporter.h"
#include "platform/http/client.h"
#include "tests/support/http_fixture/http_fixture.h"
#include "tests/support/process.h"

namespace {

// The scene's builder fills the pointers and the url right after adding this component. Start uses
// them, so it must not run before that.
struct Screen : engine::Behaviour {
  platform::http::Client* http = nullptr;
  std::string url;
  bool* answered = nullptr;
  void Start() override { StartRoutine(Ask()); }
  engine::Routine Ask() {
    // The routine is suspended here while the request is open. If it is destroyed at this point,
    // the line below never runs.
    auto response = co_await http->Send(platform::http::Request::Get(url));
    *answered = true;
  }
};

TEST(SceneChange, EndsTheOldScreensRequestsInFlight) {
  testsupport::TempDir dir("mafia-scene");
  testsupport::HttpFixture server;
  // The answer is held back, so the request is certain to be open when the scene changes.
  server.Answer("/api/games", testsupport::PreparedAnswer{.hold = true});
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  platform::http::Client http(engine, platform::http::ClientOptions{.extra_ca_file = ""});
  engine.AddSource(&http);
  platform::crash::Reporter reporter{platform::crash::Config{dir.path()}};
  ChangeScene change(engine.scenes(), reporter);
  bool answered = false;
  engine.scenes().SetSceneFolder(dir.path());
  engine.scenes().Register(ChangeScene::kHomepage, [&](engine::SceneManager& s) {
    auto& screen = s.Add(engine::Object::Create("Home"))->Add<Screen>();
    screen.http = &http;
    screen.url = server.base_url() + "api/games";
    // Points at a local of the test, which therefore has to outlive the screen.
    screen.answered = &answered;
  });
  engine.scenes().Register(ChangeScene::kProfile, [](engine::SceneManager&) {});
  change.ChangeStatic(ChangeScene::kHomepage);
  // Waits until the server has seen the request; changing the scene earlier might end the routine
  // before anything was sent.
  ASSERT_TRUE(engine.RunUntil([&] { return server.request_count() == 1; }));
  EXPECT_EQ(http.in_flight(), 1u);

  change.ChangeStatic(ChangeScene::kProfile);
  engine.Tick();
  // One tick is enough to replace the scene, end the routine and withdraw its request.
  EXPECT_EQ(http.in_flight(), 0u);
  server.Release();
  // Gives the released answer fifty ticks to arrive, so a routine wrongly kept alive would have
  // time to set answered.
  for (int i = 0; i < 50; ++i) engine.Tick();
  EXPECT_FALSE(answered);
  EXPECT_EQ(engine.routines().active_count(), 0u);
  // http is destroyed before engine, so the engine must let go of its pointer first.
  engine.RemoveSource(&http);
}

}  // namespace
