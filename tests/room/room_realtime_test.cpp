// The room channel through a real broker: connection states, presence, the server's kinds and their
// rules, drops and the ways out.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/room/room_fixture.h"
#include "tests/support/broker/broker.h"

namespace roomtest {
namespace {

using realtime::ConnectionState;
using room::LoadingRoom;
namespace keys = foundation::keys;
namespace topics = realtime::topics;

// Runs a LoadingRoom against a live broker with scripted HTTP answers, and checks what connection
// changes and server messages do to it. Every test but the refused login starts from Connected(),
// which returns once presence, the roster fetch and the subscriptions are through. Tests of server
// messages then publish with FromServer() and wait with Until() for the effect; where nothing
// should change they call Flush(), since there is no effect to wait for. Results are read from the
// store, the request counts and LoadingRoom's static fields, so a baseline has to be taken before
// the message goes out.
const std::string kPlayers = PlayerJson("40", "Ali", "dark") + "," + PlayerJson("41", "Me") + "," +
                             PlayerJson("42", "Sara", "independent");

class RoomChannel : public RoomTest {
 protected:
  RoomChannel() {
    context.realtime_host = broker.host();
    context.realtime_port = broker.port();
    // The room gets its client through this hook, built on the test's own engine, the same one the
    // waits below run.
    context.make_realtime = [this](const realtime::ClientOptions& o) {
      return std::make_unique<realtime::MqttClient>(engine, o);
    };
  }
  // The room's client goes before the broker does.
  void TearDown() override { EndScene(); }
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(publisher.Connect(&error)) << error;
    // The account name is the id that the scripted answers give as "connection". The refused-login
    // test changes the stored token so that it no longer matches this password.
    broker.AddAccount("41", "secret-token");
    // Game id 7 is the last part of the join path scripted in Joined(); another id would ask for a
    // path without an answer there.
    store.SetInt(keys::kGameId, 7);
  }
  // A ranked room of three seats whose channel is connecting.
  LoadingRoom& Joined(int minimum = 4) {
    // Join and list carry the same roster, so the fetch made on connecting leaves the seats as
    // they were. With the default minimum of 4 and three players, the room stays one short.
    Answer("/api/lobbies/join/7", R"({"status":true,"data":{"channel":"room-a","connection":"41",)"
                                  R"("current_state":"created","minimum_players":)" +
                                      std::to_string(minimum) + R"(,"players":[)" + kPlayers + "]}}");
    Answer("/api/lobbies/list/room-a",
           R"({"status":true,"data":{"connection":"41","current_state":"created",)"
           R"("minimum_players":)" +
               std::to_string(minimum) + R"(,"players":[)" + kPlayers + "]}}");
    Answer("/api/lobbies/checkme/room-a", R"({"status":true,"data":{"response":"yes"}})");
    return Enter();
  }
  // The same, connected.
  LoadingRoom& Connected() {
    LoadingRoom& r = Joined();
    EXPECT_TRUE(Until([&] { return LoadingRoom::_connected && LoadingRoom::_subscribed; }));
    // Presence entered and updated, each followed by the membership check.
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/checkme/room-a") >= 2; }));
    // The roster fetch of a seated player must be applied before a test pushes its own roster.
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/list/room-a") >= 1 && http.in_flight() == 0; }));
    WaitForLiveSubscriptions();
    return r;
  }
  // The room subscribes on Connected, and the broker may not have taken the subscriptions yet: a probe
  // sent until one comes back proves that later server messages will arrive.
  void WaitForLiveSubscriptions() {
    // The probe overwrites the listener flag. Whether the key existed is kept beside its value, so
    // that an absent key can be deleted again at the end instead of coming back as a stored
    // number.
    const bool had_listener = store.HasKey(keys::kIsListener);
    const int32_t listener = store.GetInt(keys::kIsListener);
    const bool was_muted = LoadingRoom::_outputIsMute;
    store.SetInt(keys::kIsListener, 0);
    bool arrived = false;
    // Each attempt sends a new probe and waits up to 0.2 for it, so a subscription that never
    // comes alive ends in a failed expectation after 50 tries, not in a hang.
    for (int attempt = 0; attempt < 50 && !arrived; ++attempt) {
      FromServer("listeners", R"({"status":true,"data":{"response":"All"}})");
      arrived = engine.RunUntil([&] { return store.GetInt(keys::kIsListener) == 1; }, 0.2);
    }
    EXPECT_TRUE(arrived) << "server messages never reached the room";
    // The flags are put back only after this, because a probe handled later would set the restored
    // listener flag to 1 again.
    Flush();
    if (had_listener) {
      store.SetInt(keys::kIsListener, listener);
    } else {
      store.DeleteKey(keys::kIsListener);
    }
    LoadingRoom::_outputIsMute = was_muted;
  }
  // The ASSERT leaves only this helper when publishing fails; the calling test records the failure
  // and runs on to its next wait.
  void FromServer(const std::string& event, const std::string& data) {
    ASSERT_TRUE(publisher.Publish(topics::ServerToClient("room-a", "41", event), data));
  }
  // Lets what is on its way arrive: a marker published after it comes back once everything before it did.
  void Flush() {
    store.SetInt("Marker", 0);
    FromServer("listeners", R"({"status":true,"data":{"response":"All"}})");
    // Cleared before the wait, or a 1 left by an earlier message would end it at once. The flag is
    // 1 on return, so a caller that needs the old value has to save it first.
    store.SetInt(keys::kIsListener, 0);
    ASSERT_TRUE(Until([&] { return store.GetInt(keys::kIsListener) == 1; }));
  }

  // Declared before the publisher, whose initializer already asks the broker for its server user.
  // Members are built in this order and destroyed in reverse.
  testsupport::Broker broker;
  realtime::ServerPublisher publisher{broker.server_user()};
};

TEST_F(RoomChannel, ConnectingEntersPresenceChecksMembershipAndFetchesTheRoster) {
  LoadingRoom& r = Connected();
  // Seats follow the order of kPlayers, counted from 0: Ali is 0, the own player 41 is 1 and Sara
  // is 2.
  EXPECT_EQ(r.players[1]->color, engine::Color::Bytes(12, 190, 255)) << "the own seat shows the connection";
  // Connected() waits for at least one roster fetch; the exact count here also catches a second
  // one.
  EXPECT_EQ(RequestsTo("/api/lobbies/list/room-a"), 1u) << "a seated player fetches the roster on connecting";
  EXPECT_TRUE(LoadingRoom::_initialized);
  for (auto* b : r.lastCards) EXPECT_FALSE(b->interactable);
  EXPECT_EQ(r._realtime->state(), ConnectionState::Connected);

  // Another member's presence makes the room check again.
  realtime::ClientOptions other;
  other.client_id = other.username = "42";
  other.password = broker.AddAccount("42").password;
  other.host = broker.host();
  other.port = broker.port();
  realtime::MqttClient sara(engine, other);
  sara.Connect();
  ASSERT_TRUE(Until([&] { return sara.state() == ConnectionState::Connected; }));
  // Our own presence has already caused at least two checks, so only growth from this count can be
  // put down to Sara.
  size_t before = RequestsTo("/api/lobbies/checkme/room-a");
  sara.GetChannel("room-a").PresenceEnter("Entered", nullptr);
  ASSERT_TRUE(Until([&] { return RequestsTo("/api/lobbies/checkme/room-a") > before; }));
}

TEST_F(RoomChannel, SpeakersAndListenersDecideWhoTalksAndHears) {
  Connected();
  struct Case {
    const char* what;
    const char* event;
    std::string data;
    std::string side, role;
    bool silenced;
    // The dark side is "2", so "Darks" gives 1 to a Doctor of side "2" but 0 to Nostra on the same
    // side. Being silenced turns a list naming us into 0 for speaking, yet leaves listening at 1.
    int allowed;  // the stored flag afterwards; -1: unchanged
  } cases[] = {
      {"everybody", "speakers", R"({"data":{"response":"All"}})", "1", "Doctor", false, 1},
      {"nobody", "speakers", R"({"data":{"response":"None"}})", "1", "Doctor", false, 0},
      {"the dark side", "speakers", R"({"data":{"response":"Darks"}})", "2", "Doctor", false, 1},
      {"the dark side but not Nostra", "speakers", R"({"data":{"response":"Darks"}})", "2", "Nostra", false,
       0},
      {"a list naming us", "speakers", R"({"data":{"players":[{"connection":"41"}]}})", "1", "", false, 1},
      {"a list naming us while silenced", "speakers", R"({"data":{"players":[{"connection":"41"}]}})", "1",
       "", true, 0},
      {"a list without us", "speakers", R"({"data":{"players":[{"connection":"40"}]}})", "1", "", false, 0},
      {"an empty list", "speakers", R"({"data":{"players":[]}})", "1", "", false, -1},
      {"listening while silenced", "listeners", R"({"data":{"players":[{"connection":"41"}]}})", "1", "",
       true, 1},
      {"a list of listeners without us", "listeners", R"({"data":{"players":[{"connection":"9"}]}})", "1", "",
       false, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool speaker = std::string(c.event) == "speakers";
    auto key = speaker ? keys::kIsSpeaker : keys::kIsListener;
    store.SetString(keys::kSide, c.side);
    store.SetString(keys::kRoleName, c.role);
    // The store outlives each case, so the silenced key is set or removed every time and cannot
    // leak from the case before.
    if (c.silenced)
      store.SetInt(keys::kSilenced, 1);
    else
      store.DeleteKey(keys::kSilenced);
    // The handler stores 0 or 1, so 7 means that it has not written yet: the wait below ends on
    // the first write, and an unchanged case must still read 7.
    store.SetInt(key, 7);
    bool& mute = speaker ? LoadingRoom::_inputIsMute : LoadingRoom::_outputIsMute;
    mute = c.allowed != 1;  // so that "unchanged" shows
    bool mute_before = mute;
    FromServer(c.event, c.data);
    if (c.allowed < 0) {
      // Flush() itself writes the listener flag, so it can only prove "unchanged" for the speaker
      // flag.
      if (speaker) {
        Flush();
      } else {
        FAIL() << "unchanged cases use speakers";
      }
      EXPECT_EQ(store.GetInt(key), 7);
      EXPECT_EQ(mute, mute_before);
    } else {
      ASSERT_TRUE(Until([&] { return store.GetInt(key) != 7; }));
      EXPECT_EQ(store.GetInt(key), c.allowed);
      EXPECT_EQ(mute, c.allowed == 0);
    }
  }
}

TEST_F(RoomChannel, AnUnreadableSpeakersMessageMutesAndIsReported) {
  Connected();
  LoadingRoom::_inputIsMute = false;
  size_t reports = crash.report_count();
  FromServer("speakers", "not a record");
  ASSERT_TRUE(Until([&] { return crash.report_count() > reports; }));
  EXPECT_TRUE(LoadingRoom::_inputIsMute);
}

TEST_F(RoomChannel, ADisconnectedPlayerIsMarkedOnTheSeatTheServerNames) {
  LoadingRoom& r = Connected();
  // "x" is no seat number, so this message names no seat. It goes first, so the mark made by the
  // second one shows that the room carried on after it.
  FromServer("disconnected", R"({"data":{"response":"x","players":[{"name":"Sara"}]}})");
  // The response says seat 2 while the name is Ali's, who sits on seat 0; the colours show which
  // of the two counts.
  FromServer("disconnected", R"({"data":{"response":"2","players":[{"name":"Ali"}]}})");
  ASSERT_TRUE(Until([&] { return r.playersFrames[2]->color == engine::Color::Black(); }));
  EXPECT_EQ(r.players[2]->color, engine::Color::White());
  EXPECT_EQ(r.playersAvatar[2]->color, engine::Color::Red());
  EXPECT_NE(r.playersFrames[0]->color, engine::Color::Black())
      << "the seat named by the message, not by the name";
}

TEST_F(RoomChannel, ARosterPushBeforeTheGameIsAppliedAndIgnoredOnceTheGameRuns) {
  LoadingRoom& r = Connected();
  std::string renamed =
      PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me") + "," + PlayerJson("42", "Sahar");
  FromServer("connected", R"({"status":true,"data":{"channel":"room-a","minimum_players":4,"players":[)" +
                              renamed + "]}}");
  ASSERT_TRUE(Until([&] { return r.playersName[2]->text == "Sahar"; }));
  // Any later roster push now meets a running game; the same kind of push was applied a moment
  // ago, so the step makes the difference.
  store.SetString(keys::kStep, "talking");
  std::string again =
      PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me") + "," + PlayerJson("42", "Shirin");
  FromServer("connected", R"({"status":true,"data":{"minimum_players":4,"players":[)" + again + "]}}");
  Flush();
  // The flush shows that the message was handled; the extra frames give work spread over several
  // frames time to show up as a wrong name.
  for (int f = 0; f < 5; ++f) engine.Tick();
  EXPECT_EQ(r.playersName[2]->text, "Sahar");
}

TEST_F(RoomChannel, GesturesCountOnlyFromTheSeatsOccupantAndServerKindsOnlyFromTheServer) {
  LoadingRoom& r = Connected();
  realtime::Message from_sara;
  from_sara.name = "activities";
  from_sara.sender = realtime::Sender::Client;
  from_sara.client_id = "42";
  EXPECT_TRUE(r.IsFromSeatOccupant(from_sara, 2));
  EXPECT_FALSE(r.IsFromSeatOccupant(from_sara, 0)) << "Sara cannot speak for Ali's seat";
  // With three players there is no seat 9; an index out of range has to answer false, not read
  // past the seats.
  EXPECT_FALSE(r.IsFromSeatOccupant(from_sara, 9));
  EXPECT_FALSE(LoadingRoom::IsFromServer(from_sara));
  realtime::Message from_server = from_sara;
  from_server.sender = realtime::Sender::Server;
  from_server.client_id.clear();
  EXPECT_TRUE(LoadingRoom::IsFromServer(from_server));
  EXPECT_FALSE(r.IsFromSeatOccupant(from_server, 2)) << "a gesture names its sender";
}

TEST_F(RoomChannel, ADropReconnectsAndEachEventStillArrivesOnce) {
  LoadingRoom& r = Connected();
  size_t checks = RequestsTo("/api/lobbies/checkme/room-a");
  broker.Restart();
  // The drop is awaited first, because _connected is still true right after the restart and would
  // satisfy the next wait too early.
  ASSERT_TRUE(Until([&] { return LoadingRoom::_disconnected; }));
  EXPECT_FALSE(LoadingRoom::_connected);
  ASSERT_TRUE(Until([&] { return LoadingRoom::_connected; }));
  EXPECT_EQ(r._realtime->state(), ConnectionState::Connected);
  ASSERT_TRUE(Until([&] { return RequestsTo("/api/lobbies/checkme/room-a") >= checks + 2; }))
      << "presence is entered and updated again";
  // The restart ends the publisher's session as well, so it has to connect again before it can
  // send.
  ASSERT_TRUE(publisher.Connect());
  ASSERT_TRUE(Until([&] { return publisher.connected(); }));
  size_t reports = crash.report_count();
  FromServer("speakers", "not a record");
  Flush();
  for (int f = 0; f < 10; ++f) engine.Tick();
  // If reconnecting added a second handler beside the first, this one bad message would be
  // reported twice and give reports + 2.
  EXPECT_EQ(crash.report_count(), reports + 1) << "one message, one handler run";
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
}

TEST_F(RoomChannel, ARefusedLoginLeavesTheRoom) {
  // Set before Joined(), because entering the room starts the login with the stored token.
  store.SetString("token", "not-the-token");
  Joined();
  ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
  EXPECT_FALSE(store.HasKey(keys::kChannel));
}

TEST_F(RoomChannel, LeavingClosesTheChannelAndGoesHomeOnce) {
  LoadingRoom& r = Connected();
  size_t reports = crash.report_count();
  r.Back();
  for (int f = 0; f < 10; ++f) engine.Tick();
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
  EXPECT_EQ(crash.report_count(), reports + 1) << "one \"Static Scene\", no second leave from our own close";
}

}  // namespace
}  // namespace roomtest
