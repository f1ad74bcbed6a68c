// The room's side of voice against a real mumble-server: joining, the muting on join, the seat marks
// of players leaving and coming back, the microphone button and leaving.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "platform/audio/headless.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/server_publisher.h"
#include "platform/voice/mumble_service.h"
#include "tests/room/room_fixture.h"
#include "tests/support/broker/broker.h"
#include "tests/support/mumble/mumble_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

voice::Settings SettingsFor(const testsupport::MumbleServer& server) { return server.ClientSettings(); }

// The process's voice service as the home screen leaves it: initialised and signed in.
struct SignedIn {
  SignedIn(engine::Engine& engine, const testsupport::MumbleServer& server, const std::string& name)
      : service(engine) {
    service.SetAudioDevices(&source, &sink);
    bool done = false;
    voice::Outcome outcome;
    service.Initialise(SettingsFor(server), [&](const voice::Outcome& o) { outcome = o, done = true; });
    EXPECT_TRUE(engine.RunUntil([&] { return done; }, 20));
    EXPECT_TRUE(outcome.ok) << outcome.error;
    done = false;
    service.SignIn(name, "token-" + name, [&](const voice::Outcome& o) { outcome = o, done = true; });
    EXPECT_TRUE(engine.RunUntil([&] { return done; }, 20));
    EXPECT_TRUE(outcome.ok) << outcome.error;
  }
  audio::HeadlessSource source;
  audio::HeadlessSink sink;
  voice::MumbleService service;
};

class RoomVoice : public RoomTest {
 protected:
  RoomVoice() {
    context.voice = &me.service;
    context.realtime_host = broker.host();
    context.realtime_port = broker.port();
    context.make_realtime = [this](const realtime::ClientOptions& o) {
      return std::make_unique<realtime::MqttClient>(engine, o);
    };
    broker.AddAccount("41", "secret-token");
  }
  // The room lets go of the voice service before the service goes.
  void TearDown() override { EndScene(); }
  // A friendly lobby waiting for its game, with the player on seat 1.
  LoadingRoom& JoinLobby() {
    store.SetInt(keys::kIsFriendly, 1);
    store.SetInt(keys::kGameId, 12);
    Answer("/api/lobbies/join-friendly/12",
           R"({"status":true,"data":{"channel":"lobby-12","connection":"41","current_state":"created",)"
           R"("minimum_players":3,"players":[)" +
               PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me") + "]}}");
    Answer("/api/lobbies/checkme/lobby-12", R"({"status":true,"data":{"response":"yes"}})");
    LoadingRoom& r = Enter();
    EXPECT_TRUE(Until([&] { return r._isJoined && me.service.active_channel_count() == 1; }));
    return r;
  }

  testsupport::MumbleServer mumble;
  testsupport::Broker broker;
  SignedIn me{engine, mumble, "Me"};
};

TEST_F(RoomVoice, AFriendlyPlayerHearsEveryoneAtOnceButCannotSpeak) {
  LoadingRoom& r = JoinLobby();
  EXPECT_TRUE(r.voice_handlers_attached());
  ASSERT_TRUE(Until([&] { return r.micStateButtons[0]->interactable; }));
  EXPECT_TRUE(me.service.input_muted());
  EXPECT_FALSE(me.service.output_muted());
  EXPECT_EQ(me.service.transmission_mode(), voice::TransmissionMode::kVoiceActivity);
  for (size_t i = 0; i < r.micStateButtons.size(); ++i) {
    EXPECT_TRUE(r.micStateButtons[i]->interactable);
    EXPECT_TRUE(r.readyStateButtons[i]->interactable);
  }
}

TEST_F(RoomVoice, ARankedPlayerHearsNobodyUntilAPhaseOpensTheSpeaker) {
  LoadingRoom& r = Enter();
  Settle();
  store.SetString(keys::kChannel, "room-r");
  r.JoinVoice();
  ASSERT_TRUE(Until([&] { return me.service.active_channel_count() == 1 && me.service.output_muted(); }));
  EXPECT_TRUE(me.service.input_muted());
}

TEST_F(RoomVoice, TheMicrophoneButtonTogglesTheMicAndAlwaysOpensTheSpeaker) {
  LoadingRoom& r = JoinLobby();
  ASSERT_TRUE(Until([&] { return r.micStateButtons[0]->interactable; }));
  // The button of the panel on show (the waiting player's).
  engine::Button* button = nullptr;
  for (auto* b : r.micStateButtons)
    if (b->object()->active_in_hierarchy()) button = b;
  ASSERT_NE(button, nullptr);
  auto* image = button->object()->Get<engine::Image>();
  me.service.MuteOutput(true);
  LoadingRoom::_inputIsMute = true;
  ASSERT_TRUE(button->Click());
  EXPECT_FALSE(me.service.input_muted());
  EXPECT_FALSE(me.service.output_muted());
  EXPECT_FALSE(LoadingRoom::_inputIsMute);
  EXPECT_EQ(image->color, button->disabled_color);
  ASSERT_TRUE(button->Click());
  EXPECT_TRUE(me.service.input_muted());
  EXPECT_FALSE(me.service.output_muted());
  EXPECT_TRUE(LoadingRoom::_inputIsMute);
  EXPECT_EQ(image->color, button->normal_color);
}

TEST_F(RoomVoice, APlayerLeavingVoiceIsMarkedOnlyOnTheSeatHoldingTheirVoiceId) {
  LoadingRoom& r = JoinLobby();
  SignedIn ali(engine, mumble, "Ali");
  store.SetString(keys::PlayerId(0), ali.service.player_id());
  store.SetString(keys::PlayerId(1), "someone-else");
  r.playersObjects[0]->Find("Disconnect")->SetActive(true);
  bool joined = false;
  ali.service.JoinChannel("lobby-12", [&](const voice::Outcome& o) { joined = o.ok; });
  ASSERT_TRUE(Until([&] { return joined && !r.playersObjects[0]->Find("Disconnect")->active_self(); }));
  bool left = false;
  ali.service.LeaveAllChannels([&](const voice::Outcome& o) { left = o.ok; });
  ASSERT_TRUE(Until([&] { return left && r.playersObjects[0]->Find("Disconnect")->active_self(); }));
  EXPECT_FALSE(r.playersObjects[1]->Find("Disconnect")->active_self());
}

TEST_F(RoomVoice, ARecoveredVoiceConnectionIsAnnouncedOnTheRoomChannel) {
  LoadingRoom& r = JoinLobby();
  ASSERT_TRUE(Until([&] { return LoadingRoom::_connected; }));
  realtime::ClientOptions watcher;
  watcher.client_id = watcher.username = "40";
  watcher.password = broker.AddAccount("40").password;
  watcher.host = broker.host();
  watcher.port = broker.port();
  realtime::MqttClient ali(engine, watcher);
  std::vector<realtime::Message> got;
  ali.GetChannel("lobby-12").Subscribe("activities", [&](const realtime::Message& m) { got.push_back(m); });
  ali.Connect();
  ASSERT_TRUE(Until([&] { return ali.state() == realtime::ConnectionState::Connected; }));
  for (int f = 0; f < 10; ++f) engine.Tick();
  r.OnRecovered();
  ASSERT_TRUE(Until([&] { return !got.empty(); }));
  EXPECT_EQ(got[0].client_id, "41");
  auto g = Models::Response::ParseGeneral(got[0].data);
  EXPECT_TRUE(g.status);
  EXPECT_EQ(g.data->state, "Connected");
  EXPECT_EQ(g.data->activity->player, 1);
}

// The floor is the moderators' to give: a moderator's GiveMic toggles the named player's microphone,
// the same message from another player's connection changes nothing.
TEST_F(RoomVoice, OnlyAModeratorGivesAPlayerTheMicrophone) {
  store.SetInt(keys::kIsFriendly, 1);
  store.SetInt(keys::kGameId, 12);
  Answer("/api/lobbies/join-friendly/12",
         R"({"status":true,"data":{"channel":"lobby-12","connection":"41","current_state":"created",)"
         R"("minimum_players":3,"moderator1":43,"players":[)" +
             PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me") + "]}}");
  Answer("/api/lobbies/checkme/lobby-12", R"({"status":true,"data":{"response":"yes"}})");
  LoadingRoom& r = Enter();
  ASSERT_TRUE(Until([&] { return r._isJoined && me.service.active_channel_count() == 1 && LoadingRoom::_connected; }));
  auto client = [&](const std::string& id) {
    realtime::ClientOptions o;
    o.client_id = o.username = id;
    o.password = broker.AddAccount(id).password;
    o.host = broker.host();
    o.port = broker.port();
    auto c = std::make_unique<realtime::MqttClient>(engine, o);
    c->Connect();
    EXPECT_TRUE(Until([&] { return c->state() == realtime::ConnectionState::Connected; }));
    return c;
  };
  auto ali = client("40");
  auto moderator = client("43");
  // Ali's own voice id comes back once the room's subscriptions are live; what Ali sends after it
  // arrives after it.
  int probe = 0;
  auto probed = [&] {
    std::string word = "probe-" + std::to_string(++probe);
    ali->GetChannel("lobby-12").Publish(
        "activities", R"({"status":true,"data":{"state":"PlayerId","activity":{"player":0,"action":")" + word +
                          R"("}}})");
    return engine.RunUntil([&] { return store.GetString(keys::PlayerId(0)) == word; }, 0.3);
  };
  bool live = false;
  for (int i = 0; i < 30 && !live; ++i) live = probed();
  ASSERT_TRUE(live);
  const std::string give = R"({"status":true,"data":{"state":"GiveMic","activity":{"player":1}}})";
  me.service.MuteInput(true);
  ali->GetChannel("lobby-12").Publish("activities", give);
  ASSERT_TRUE(probed());
  EXPECT_TRUE(me.service.input_muted()) << "Ali is no moderator";
  moderator->GetChannel("lobby-12").Publish("activities", give);
  ASSERT_TRUE(Until([&] { return !me.service.input_muted(); })) << "the moderator gives the floor";
  EXPECT_FALSE(me.service.output_muted());
}

TEST_F(RoomVoice, LeavingTheRoomLeavesVoiceAndLetsGoOfTheVoiceEvents) {
  LoadingRoom& r = JoinLobby();
  r.Back();
  ASSERT_TRUE(Until([&] { return me.service.active_channel_count() == 0; }));
  ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
  EXPECT_FALSE(me.service.on_channel_joined);
  EXPECT_FALSE(me.service.on_participant_added);
  EXPECT_FALSE(me.service.on_connection_recovered);
}

}  // namespace
}  // namespace roomtest
