// The ways out of the room, tried as a player would: every panel's Back or Close and the searching
// panel's leave control end at home, with the server told, the room channel and the voice channel
// left and nothing of the room still listening; the banner goes with the searching panel.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "platform/audio/headless.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/voice/mumble_service.h"
#include "tests/room/room_fixture.h"
#include "tests/support/broker/broker.h"
#include "tests/support/mumble/mumble_server.h"

namespace roomtest {
namespace {

using realtime::ConnectionState;
using room::LoadingRoom;
namespace keys = foundation::keys;

// A 2x2 picture for the banner.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06"
    "\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x19\x60\x0c"
    "\x00"
    "\x47\xca\x07\xf9\x67\x59\x6e\xb7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

// Sets up a signed-in voice service, a broker and a second client, Sara, who watches the room's
// channels from outside. A test enters through Lobby or its own scripted answers, then goes out
// through LeaveBy, which checks the server, voice and presence sides of leaving.
class Leaving : public RoomTest {
 protected:
  Leaving() : voice(engine) {
    context.realtime_host = broker.host();
    context.realtime_port = broker.port();
    context.make_realtime = [this](const realtime::ClientOptions& o) {
      return std::make_unique<realtime::MqttClient>(engine, o);
    };
    context.voice = &voice;
    // The account's id is the "connection" that the scripted answers give this client, and the one
    // Sara's counters look for.
    broker.AddAccount("41", "secret-token");
  }
  void SetUp() override {
    // The process's voice service as the home screen leaves it: initialised and signed in.
    voice.SetAudioDevices(&source, &sink);
    bool done = false;
    voice::Outcome outcome;
    voice.Initialise(mumble.ClientSettings(), [&](const voice::Outcome& o) { outcome = o, done = true; });
    ASSERT_TRUE(engine.RunUntil([&] { return done; }, 20));
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // The flag serves both steps. Left true, it would end the second wait at once, and the outcome
    // read would still be that of Initialise.
    done = false;
    voice.SignIn("Me", "token-Me", [&](const voice::Outcome& o) { outcome = o, done = true; });
    ASSERT_TRUE(engine.RunUntil([&] { return done; }, 20));
    ASSERT_TRUE(outcome.ok) << outcome.error;

    // Sara watches the room's presence: a member whose connection is gone leaves it.
    realtime::ClientOptions other;
    other.client_id = other.username = "42";
    other.password = broker.AddAccount("42").password;
    other.host = broker.host();
    other.port = broker.port();
    sara = std::make_unique<realtime::MqttClient>(engine, other);
    // Sara subscribes before any room is entered, so she does not miss this client's arrival. Both
    // channel names are covered because friendly tests use lobby-12 and ranked ones room-a.
    for (const char* channel : {"room-a", "lobby-12"})
      sara->GetChannel(channel).PresenceSubscribe([this](const realtime::PresenceMessage& p) {
        // Only client 41 is counted, so Sara's own presence does not matter. Anything but Leave
        // adds to `entered`, so read it as "has been seen", not as a number of joins.
        if (p.client_id == "41") (p.action == realtime::presence::Action::Leave ? left : entered) += 1;
      });
    sara->Connect();
    ASSERT_TRUE(Until([&] { return sara->state() == ConnectionState::Connected; }));
    Answer("/api/lobbies/leave", R"({"status":true})");
  }
  // Voice, broker and Sara belong to this class and are destroyed before the base's members, so
  // the scene has to end while they still exist.
  void TearDown() override { EndScene(); }

  // Clicks `buttons` in turn, then expects home, the server told at `told`, both channels left.
  LoadingRoom& Lobby(bool owner, const std::string& fields);
  void LeaveBy(std::vector<engine::Button*> buttons, const std::string& told = "/api/lobbies/leave",
               bool keys_cleared = true) {
    // Both starting values are taken before the first click, so the checks measure only what this
    // way out causes.
    size_t asked = RequestsTo(told);
    int left_before = left;
    for (engine::Button* button : buttons) {
      ASSERT_NE(button, nullptr);
      // Checked inside the loop, just before each click, because a later button may appear only
      // through an earlier one: CloseLobbyBox/Yes is on screen only after Close is pressed.
      ASSERT_TRUE(button->object()->active_in_hierarchy()) << button->object()->Path() << " is not on screen";
      ASSERT_TRUE(button->Click());
    }
    ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
    EXPECT_EQ(RequestsTo(told), asked + 1) << "the server is told once";
    // Voice and presence may end some frames after the scene has changed, so both are waited for
    // instead of being read once.
    EXPECT_TRUE(Until([&] { return voice.active_channel_count() == 0; })) << "voice left";
    EXPECT_EQ(room(), nullptr);
    EXPECT_TRUE(Until([&] { return left > left_before; })) << "the room's connection is gone from the channel";
    // The owner's close passes false here and skips this check; the other ways out must remove the
    // stored channel.
    if (keys_cleared) {
      EXPECT_FALSE(store.HasKey(keys::kChannel));
    }
  }

  // The order of these members matters. They are destroyed from the bottom up, so Sara and the
  // voice service go before the audio devices and the two servers they use.
  testsupport::MumbleServer mumble;
  testsupport::Broker broker;
  audio::HeadlessSource source;
  audio::HeadlessSink sink;
  voice::MumbleService voice;
  std::unique_ptr<realtime::MqttClient> sara;
  int entered = 0;
  int left = 0;
};

// A friendly lobby whose answer carries `fields`, entered with voice and the channel joined.
LoadingRoom& Leaving::Lobby(bool owner, const std::string& fields) {
  store.SetInt(keys::kIsFriendly, 1);
  store.SetInt(keys::kGameId, 12);
  store.SetInt(keys::kIsOwner, owner ? 1 : 0);
  // `fields` is set between two commas, so it must hold at least one JSON member and no comma at
  // either end; an empty string would break the answer.
  std::string answer = R"({"status":true,"data":{"channel":"lobby-12","connection":"41","minimum_players":3,)" +
                       fields + R"(,"players":[)" + PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me") + "]}}";
  // Joining and listing give the same answer, so a later roster request does not change the state
  // or role the test chose.
  Answer("/api/lobbies/join-friendly/12", answer);
  Answer("/api/lobbies/list/lobby-12", answer);
  Answer("/api/lobbies/checkme/lobby-12", R"({"status":true,"data":{"response":"yes"}})");
  Answer("/api/lobbies/close-friendly/12", R"({"status":true})");
  LoadingRoom& r = Enter();
  // Voice and presence must both be up before leaving is tried. Otherwise "no active voice
  // channel" would hold from the start, and Sara would have no departure to see.
  EXPECT_TRUE(Until([&] { return r._isJoined && voice.active_channel_count() == 1; }));
  EXPECT_TRUE(Until([&] { return LoadingRoom::_connected && entered > 0; }));
  Settle();
  return r;
}

TEST_F(Leaving, TheWaitersBackEndsAtHome) {
  LoadingRoom& r = Lobby(false, R"("current_state":"created")");
  ASSERT_TRUE(r.waiterPanel->active_self());
  LeaveBy({r.waiterPanel->Find<engine::Button>("Back")});
}

TEST_F(Leaving, TheViewersBackEndsAtHome) {
  // The viewer side in a game already playing is what brings up this panel; the waiter's test
  // sends only the created state.
  LoadingRoom& r = Lobby(false, R"("current_state":"playing","side":"viewer")");
  ASSERT_TRUE(r.viewerPanel->active_self());
  LeaveBy({r.viewerPanel->Find<engine::Button>("Back")});
}

TEST_F(Leaving, TheModeratorsBackEndsAtHome) {
  // Here is_moderator, with moderator1 naming this client, shows the moderator's panel in place of
  // the waiter's.
  LoadingRoom& r = Lobby(false, R"("current_state":"created","is_moderator":1,"moderator1":41)");
  ASSERT_TRUE(r.adminPanel->active_self());
  LeaveBy({r.adminPanel->Find<engine::Button>("Back")});
}

// The owner's Close closes the lobby for everyone, once confirmed.
TEST_F(Leaving, TheOwnersCloseEndsAtHomeOnceConfirmed) {
  LoadingRoom& r = Lobby(true, R"("current_state":"created","owner":41)");
  ASSERT_TRUE(r.ownerPanel->active_self());
  // Both pointers are looked up before any click, so Yes is found while its box is still hidden.
  // This way out is reported at the close-friendly path, not at leave.
  LeaveBy({r.ownerPanel->Find<engine::Button>("Close"), r.canvas->Find<engine::Button>("CloseLobbyBox/Yes")},
          "/api/lobbies/close-friendly/12", false);
}

TEST_F(Leaving, TheSearchingPanelHasAWayOutAndTheBannerLeavesWithIt) {
  // No friendly flag is stored, so the room joins through join/7. Two players against a minimum of
  // ten keep it searching.
  store.SetInt(keys::kGameId, 7);
  const std::string answer = R"({"status":true,"data":{"channel":"room-a","connection":"41",)"
                             R"("current_state":"created","minimum_players":10,"players":[)" +
                             PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me") + "]}}";
  Answer("/api/lobbies/join/7", answer);
  Answer("/api/lobbies/list/room-a", answer);
  Answer("/api/lobbies/checkme/room-a", R"({"status":true,"data":{"response":"yes"}})");
  server.Answer("/static/banner.png", {.body = kPng, .content_type = "image/png"});
  LoadingRoom& r = Enter();
  ASSERT_TRUE(Until([&] { return LoadingRoom::_connected && entered > 0; }));
  ASSERT_TRUE(Until([&] { return r.adLayer->active_self(); })) << "the banner shows while searching";
  EXPECT_TRUE(r.adLayer->active_in_hierarchy());
  EXPECT_TRUE(r.searching->active_self());

  // The banner is part of the search: hiding the search takes it along, and brings it back with it.
  r.searching->SetActive(false);
  // Read through the hierarchy, because hiding a parent leaves the banner's own flag as it was.
  EXPECT_FALSE(r.adLayer->active_in_hierarchy());
  r.searching->SetActive(true);
  LeaveBy({r.searching->Find<engine::Button>("Leave")});
}

TEST_F(Leaving, LeavingTwiceByHandAsksTheServerOnce) {
  store.SetInt(keys::kGameId, 7);
  Answer("/api/lobbies/join/7", R"({"status":true,"data":{"channel":"room-a","connection":"41",)"
                                R"("current_state":"created","minimum_players":10,"players":[)" +
                                    PlayerJson("41", "Me") + "]}}");
  LoadingRoom& r = Enter();
  ASSERT_TRUE(Until([&] { return LoadingRoom::_connected; }));
  engine::Button* leave = r.searching->Find<engine::Button>("Leave");
  // No frame runs between the two clicks, so the second comes before the first can have been
  // answered. Their results are not checked, since only the number of requests counts.
  leave->Click();
  leave->Click();
  ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
  EXPECT_EQ(RequestsTo("/api/lobbies/leave"), 1u);
}

}  // namespace
}  // namespace roomtest
