// A room scene in a running engine on a virtual clock, with a real store, a real HTTP client talking
// to a loopback fixture that answers like the game server, a crash reporter in a temp folder, and
// (when a test asks for it) a real broker for the room channel.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/clock.h"
#include "engine/engine.h"
#include "foundation/scene/change_scene.h"
#include "platform/crash/reporter.h"
#include "platform/http/client.h"
#include "foundation/format/store_keys.h"
#include "platform/prefs/prefs.h"
#include "platform/realtime/mqtt_client.h"
#include "room/room_controller.h"
#include "tests/support/http_fixture/http_fixture.h"
#include "tests/support/process.h"

namespace roomtest {

class RoomTest : public ::testing::Test {
 protected:
  RoomTest();
  ~RoomTest() override;

  // Loads the room scene (and waits for the frame that starts it); the controller afterwards.
  room::LoadingRoom& Enter();
  room::LoadingRoom* room();

  // Ticks (virtual time standing still) until `done` or 10 real seconds.
  bool Until(const std::function<bool()>& done) { return engine.RunUntil(done, 10.0); }
  // Waits until the fixture saw `count` requests in all.
  bool UntilRequests(size_t count);
  // The recorded requests whose decoded path is `path`.
  size_t RequestsTo(const std::string& path) const;
  void Answer(const std::string& path, const std::string& body, int status = 200);
  // Ends the room scene (its controller with it) while the services a test added are still there.
  void EndScene();
  // Waits until no HTTP transfer is in flight, then lets a few frames run.
  void Settle(int frames = 3);
  // Advances virtual time frame by frame.
  void Advance(double seconds) { engine.Advance(seconds); }
  // Points the room at a live game server and its broker, signed in as `me`.
  template <class Server, class Account>
  void UseStack(Server& game, const Account& me) {
    context.base_address = game.base();
    context.realtime_host = game.broker().host();
    context.realtime_port = game.broker().port();
    context.make_realtime = [this](const realtime::ClientOptions& o) {
      return std::make_unique<realtime::MqttClient>(engine, o);
    };
    store.SetString(foundation::keys::kToken, me.token);
    store.SetInt(foundation::keys::kId, static_cast<int32_t>(me.id));
  }

  testsupport::TempDir dir;
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  platform::prefs::Prefs store{platform::prefs::Prefs::PathIn(dir.path()), &engine};
  // The server outlives the client, so the client's kept-alive connections close first.
  testsupport::HttpFixture server;
  platform::http::Client http{engine};
  platform::crash::Reporter crash;
  ChangeScene change{engine.scenes(), crash};
  room::RoomContext context;
};

// A JSON player entry.
std::string PlayerJson(const std::string& connection, const std::string& name,
                       const std::string& side = "white", const std::string& state = "in_game",
                       const std::string& extra = "");

}  // namespace roomtest
