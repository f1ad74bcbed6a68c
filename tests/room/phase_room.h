// A seated 12-seat ranked room on the real room scene, connected through a real broker, fed game
// steps by the step-script fixture as the game server's user. The own player sits on seat 1 ("41").
#pragma once

#include <string>

#include "foundation/format/store_keys.h"
#include "platform/realtime/mqtt_client.h"
#include "tests/room/room_fixture.h"
#include "tests/support/broker/broker.h"
#include "tests/support/step_script/step_script.h"

namespace roomtest {

class PhaseRoom : public RoomTest {
 public:
  // The cases of the step tables reach into the room's services.
  using RoomTest::Advance;
  using RoomTest::engine;
  using RoomTest::RequestsTo;
  using RoomTest::server;
  using RoomTest::store;
  using RoomTest::Until;

  PhaseRoom() {
    context.realtime_host = broker.host();
    context.realtime_port = broker.port();
    context.make_realtime = [this](const realtime::ClientOptions& o) {
      return std::make_unique<realtime::MqttClient>(engine, o);
    };
    broker.AddAccount("41", "secret-token");
    store.SetInt(foundation::keys::kGameId, 7);
  }
  void TearDown() override { EndScene(); }

  static std::string Players12() {
    std::string out;
    for (int s = 0; s < 12; ++s)
      out += (s ? "," : "") + PlayerJson(std::to_string(40 + s), "P" + std::to_string(s), "");
    return out;
  }

  // Entered, connected and past the role card: the next "states" is applied.
  room::LoadingRoom& Seated() {
    std::string roster = R"({"status":true,"data":{"channel":"room-a","connection":"41","side":"white",)"
                         R"("current_state":"created","minimum_players":12,"players":[)" +
                         Players12() + "]}}";
    Answer("/api/lobbies/join/7", roster);
    Answer("/api/lobbies/list/room-a", roster);
    Answer("/api/lobbies/checkme/room-a", R"({"status":true,"data":{"response":"yes"}})");
    room::LoadingRoom& r = Enter();
    if (!publisher_connected_) publisher_connected_ = publisher.Connect();
    EXPECT_TRUE(publisher_connected_);
    EXPECT_TRUE(Until([&] { return room::LoadingRoom::_connected && room::LoadingRoom::_subscribed; }));
    Settle(5);
    WaitForLiveSubscriptions();
    EXPECT_EQ(r.playersObjects.size(), 12u);
    // Where the role card's reveal leaves the client: the game's steps are applied from here on.
    store.SetString(foundation::keys::kStep, "GetRole");
    store.SetString(foundation::keys::kSide, "1");
    store.SetString(foundation::keys::kRoleName, "Doctor");
    store.SetInt(foundation::keys::kAlive, 1);
    return r;
  }

  // A server message comes back: everything published before it has arrived.
  void WaitForLiveSubscriptions() {
    bool arrived = false;
    for (int attempt = 0; attempt < 50 && !arrived; ++attempt) {
      store.SetInt("Probe", 0);
      store.SetInt(foundation::keys::kIsListener, 7);
      publisher.SendData("41", "listeners", testsupport::Json{{"response", "All"}});
      arrived = engine.RunUntil([&] { return store.GetInt(foundation::keys::kIsListener) == 1; }, 0.2);
    }
    EXPECT_TRUE(arrived) << "server messages never reached the room";
    Flush();
  }
  // Lets what is on its way arrive; "IsListener" is kept as it was.
  void Flush() {
    const bool had = store.HasKey(foundation::keys::kIsListener);
    const int32_t was = store.GetInt(foundation::keys::kIsListener);
    const bool mute = room::LoadingRoom::_outputIsMute;
    store.SetInt(foundation::keys::kIsListener, 7);
    publisher.SendData("41", "listeners", testsupport::Json{{"response", "All"}});
    EXPECT_TRUE(Until([&] { return store.GetInt(foundation::keys::kIsListener) == 1; }));
    if (had)
      store.SetInt(foundation::keys::kIsListener, was);
    else
      store.DeleteKey(foundation::keys::kIsListener);
    room::LoadingRoom::_outputIsMute = mute;
  }

  // Sends the step to the own client and waits until its handler ran (its checksum is stored).
  // `applied` false: the step is expected to be dropped, so only its arrival is waited for.
  void Apply(testsupport::ScriptStep step, bool applied = true) {
    std::string checksum = "c" + std::to_string(++applied_);
    ASSERT_TRUE(step.states.is_object()) << "a step without states data";
    step.states["checksum"] = checksum;
    ASSERT_TRUE(publisher.Send(step, "41"));
    if (applied) {
      ASSERT_TRUE(Until([&] { return store.GetString(foundation::keys::kChecksum) == checksum; }))
          << "the step \"" << step.state << "\" never arrived";
    } else {
      Flush();
    }
  }
  // A step of the recorded scripts with its per-recipient changes.
  static testsupport::ScriptStep Step(const std::string& script, const std::string& state) {
    return testsupport::StepScript::Load(script).Named(state);
  }

  testsupport::Broker broker;
  testsupport::StepPublisher publisher{broker.server_user(), "room-a"};
  int applied_ = 0;
  bool publisher_connected_ = false;
};

}  // namespace roomtest
