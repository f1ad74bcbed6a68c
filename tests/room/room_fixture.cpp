/*
 * Builds the world of a room test: engine, store, crash log and test server are wired into one
 * context, and the room scene is loaded from it on demand. Answers have to be scripted before
 * Enter, since other paths get 404. Tests then wait with Until, UntilRequests or Settle and can
 * count requests by path.
 */
#include "tests/room/room_fixture.h"

#include "engine/scene_manager.h"

namespace roomtest {

RoomTest::RoomTest() : crash(platform::crash::Config{.data_folder = dir.path()}) {
  // The room's flags are static and outlive it, so they are cleared here and again in the
  // destructor.
  room::LoadingRoom::ResetClassState();
  engine.scenes().SetSceneFolder(testsupport::SourceDir() + "/scenes");
  engine.scenes().Register(ChangeScene::kHomepage, nullptr);
  context.app = AppContext{&engine, &store, &http, &crash, &change};
  context.base_address = server.base_url();
  context.banner_url = server.base_url() + "static/banner.png";
  server.AnswerByDefault({.status = 404, .body = "{}"});
  store.SetString("token", "secret-token");
  store.SetInt("Id", 41);
}

RoomTest::~RoomTest() { room::LoadingRoom::ResetClassState(); }

room::LoadingRoom& RoomTest::Enter() {
  room::LoadingRoom::Register(engine.scenes(), context);
  engine.scenes().Load(room::LoadingRoom::kSceneName);
  // The load needs a frame before the controller can be found.
  engine.Tick();
  EXPECT_NE(room(), nullptr);
  return *room();
}

room::LoadingRoom* RoomTest::room() {
  engine::Object* holder = engine.scenes().Find(room::LoadingRoom::kControllerObject);
  return holder ? holder->Get<room::LoadingRoom>() : nullptr;
}

bool RoomTest::UntilRequests(size_t count) {
  return Until([&] { return server.request_count() >= count; });
}

void RoomTest::EndScene() {
  engine.scenes().Load(ChangeScene::kHomepage);
  engine.Tick();
}

void RoomTest::Settle(int frames) {
  // Answers arrive first; the extra frames let the room act on them.
  EXPECT_TRUE(Until([&] { return http.in_flight() == 0; }));
  for (int f = 0; f < frames; ++f) engine.Tick();
}

size_t RoomTest::RequestsTo(const std::string& path) const {
  size_t n = 0;
  for (auto& r : server.requests())
    if (r.path == path) ++n;
  return n;
}

void RoomTest::Answer(const std::string& path, const std::string& body, int status) {
  server.Answer(path, {.status = status, .body = body});
}

std::string PlayerJson(const std::string& connection, const std::string& name, const std::string& side,
                       const std::string& state, const std::string& extra) {
  // "extra" goes in as raw text and must bring its own leading comma.
  return R"({"connection":")" + connection + R"(","name":")" + name + R"(","side":")" + side +
         R"(","state":")" + state + R"(","avatar":null,"icon":null)" + extra + "}";
}

}  // namespace roomtest
