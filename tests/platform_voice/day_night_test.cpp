// The client side of a gated voice server, on real mumble-servers: the token presented as the
// password, the room's channel awaited instead of made, and a dark-team player's second connection
// to the night server that the room never hears about.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/clock.h"
#include "platform/voice/day_night_voice.h"
#include "tests/platform_voice/voice_client.h"

namespace {

using voicetest::SettingsFor;
using voicetest::VoiceClient;

// The settings are taken by value, so the caller's own copy stays ungated and gated and plain
// clients can share one server in a test.
voice::Settings Gated(voice::Settings s) {
  s.gated = true;
  return s;
}

// Exactly one match is required: a name listed twice gives false, just as a missing one does.
bool Lists(const std::vector<std::string>& names, const std::string& name) {
  return std::count(names.begin(), names.end(), name) == 1;
}

TEST(GatedSignIn, TheTokenIsThePasswordOnlyWhenTheServerIsGated) {
  // The server's password equals the token, so a sign-in gets through only if the client presents
  // the token in the password's place.
  testsupport::MumbleServer server({.password = "account-token-7"});
  engine::RealClock clock;
  engine::Engine engine{clock};
  // Ungated, the token goes as an access token and the (empty) server password is refused.
  VoiceClient plain(engine);
  EXPECT_FALSE(plain.Connect(SettingsFor(server), "Arash", "account-token-7").ok);
  VoiceClient gated(engine);
  voice::Outcome in = gated.Connect(Gated(SettingsFor(server)), "Bahar", "account-token-7");
  EXPECT_TRUE(in.ok) << in.error;
  VoiceClient wrong(engine);
  EXPECT_FALSE(wrong.Connect(Gated(SettingsFor(server)), "Cyrus", "another-token").ok);
  for (auto* c : {&plain, &gated, &wrong})
    for (auto& line : c->log) EXPECT_EQ(line.find("token-"), std::string::npos) << line;
}

TEST(GatedChannels, TheClientWaitsForTheServersChannelAndMakesNone) {
  testsupport::MumbleServer server;
  engine::RealClock clock;
  engine::Engine engine{clock};
  // The second client is left ungated on purpose. Its channel list shows whether the first one
  // made a channel, and its own join later creates the channel the first is waiting for.
  VoiceClient a(engine), maker(engine);
  ASSERT_TRUE(a.Connect(Gated(SettingsFor(server)), "Arash").ok);
  ASSERT_TRUE(maker.Connect(SettingsFor(server), "Gate").ok);
  bool done = false;
  // Starting from a failure means the final check on the outcome can pass only if the callback
  // really delivered a success.
  voice::Outcome joined = voice::Outcome::Fail("none");
  // The service is called directly, not through the client's Join helper, because the request has
  // to stay pending while the test goes on to other steps.
  a.service.JoinChannel("room-g", [&](const voice::Outcome& o) {
    joined = o;
    done = true;
  });
  // The predicate is never true, so the engine runs for the whole time limit. Without that time, a
  // wrongly made channel might not have reached the other client's list yet and the negative
  // checks would prove nothing.
  engine.RunUntil([] { return false; }, 1.5);
  EXPECT_FALSE(done);
  EXPECT_FALSE(Lists(maker.service.channel_names(), "room-g")) << "a gated client made a channel";
  // The server's side makes it: the waiting client moves in, and says so once.
  ASSERT_TRUE(maker.Join("room-g").ok);
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 10));
  EXPECT_TRUE(joined.ok) << joined.error;
  // Comparing the whole vector checks the name and the count together, so a second joined event
  // would fail here.
  EXPECT_EQ(a.joined, std::vector<std::string>{"room-g"});
}

// A dark-team player: room channel "room-1" on the day server, and "room-1" on the night server.
class DayNight : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so every test below can rely on being
  // signed in and in the day channel, with the citizen already reported.
  void SetUp() override {
    // One settings object carries both servers. Each server has its own certificate, so the night
    // one needs its own trusted file beside its host and port.
    voice::Settings s = SettingsFor(day_server);
    s.night_host = night_server.host();
    s.night_port = night_server.port();
    s.night_trusted_cert_file = night_server.cert_file();
    me.SetAudioDevices(&source, &sink);
    // The handlers are in place before Initialise, so the vectors record what the combined voice
    // reports from its very start.
    me.on_channel_joined = [this](const std::string& c) { joined.push_back(c); };
    me.on_channel_left = [this](const std::string& c) { left.push_back(c); };
    me.on_participant_added = [this](const voice::Participant& p) { added.push_back(p); };
    me.on_participant_removed = [this](const voice::Participant& p) { removed.push_back(p); };
    me.on_log = [this](const std::string& line) { log.push_back(line); };
    ASSERT_TRUE(Await([&](voice::Done d) { me.Initialise(s, d); }).ok);
    ASSERT_TRUE(Await([&](voice::Done d) { me.SignIn("Arash", "token-of-arash", d); }).ok);
    // The citizen is on the day server only and the mate on the night server only, both in a
    // channel of the same name. A participant's name therefore tells which server an event came
    // from.
    ASSERT_TRUE(citizen.Connect(SettingsFor(day_server), "Bahar").ok);
    ASSERT_TRUE(citizen.Join("room-1").ok);
    ASSERT_TRUE(mate.Connect(SettingsFor(night_server), "Cyrus").ok);
    ASSERT_TRUE(mate.Join("room-1").ok);
    ASSERT_TRUE(Await([&](voice::Done d) { me.JoinChannel("room-1", d); }).ok);
    // The join's outcome and the news of who is in the channel are separate events. Waiting here
    // keeps the later checks on the added list from racing the citizen's arrival.
    ASSERT_TRUE(engine.RunUntil([&] { return !added.empty(); }, 10));
  }

  voice::Outcome Await(const std::function<void(voice::Done)>& start) {
    return voicetest::RunToOutcome(engine, start);
  }

  // Members are built in this order and destroyed in reverse. The engine takes the clock, the two
  // services take the engine, and the combined voice takes both services, so each must come after
  // what it is built from.
  testsupport::MumbleServer day_server;
  testsupport::MumbleServer night_server;
  engine::RealClock clock;
  engine::Engine engine{clock};
  // The test owns the two services and lends them to the combined voice, so it can read each one's
  // state separately and even shut one down behind its back.
  voice::MumbleService day{engine};
  voice::MumbleService night{engine};
  voice::DayNightVoice me{engine, day, night};
  audio::HeadlessSource source;
  audio::HeadlessSink sink;
  VoiceClient citizen{engine};
  VoiceClient mate{engine};
  std::vector<std::string> joined, left, log;
  std::vector<voice::Participant> added, removed;
};

TEST_F(DayNight, TheNightConnectionIsMadeOnlyWhenTheNightChannelIsJoined) {
  // The day side is fully joined by now, so this shows that neither signing in nor joining the
  // room has opened the second connection.
  EXPECT_EQ(night.init_state(), voice::InitState::kUninitialised);
  EXPECT_TRUE(mate.added.empty());
  EXPECT_EQ(me.active_channel_count(), 1);
  auto in = Await([&](voice::Done d) { me.JoinNightChannel("room-1", d); });
  ASSERT_TRUE(in.ok) << in.error;
  EXPECT_TRUE(me.night_channel_joined());
  EXPECT_EQ(me.active_channel_count(), 2);
  // The mate learns of the arrival over its own connection, possibly after our join has completed,
  // hence the wait. The name it sees is the one given at the single sign-in in SetUp.
  ASSERT_TRUE(engine.RunUntil([&] { return mate.added.size() == 1; }, 10));
  EXPECT_EQ(mate.added[0].name, "Arash");
  // The room heard of the room's channel and its citizen only, once each.
  engine.RunUntil([] { return false; }, 0.5);
  EXPECT_EQ(joined, std::vector<std::string>{"room-1"});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].name, "Bahar");
  // The night mate leaving moves nothing on the table.
  ASSERT_TRUE(mate.LeaveAll().ok);
  // Gives an unwanted removal event time to arrive before the list is checked for being empty.
  engine.RunUntil([] { return false; }, 0.5);
  EXPECT_TRUE(removed.empty());
  for (auto& line : log) EXPECT_EQ(line.find("token-of"), std::string::npos) << line;
}

TEST_F(DayNight, ANightConnectionThatWentAwayIsMadeAgainOnTheNextJoin) {
  ASSERT_TRUE(Await([&](voice::Done d) { me.JoinNightChannel("room-1", d); }).ok);
  ASSERT_TRUE(engine.RunUntil([&] { return mate.added.size() == 1; }, 10));
  // This goes straight to the night service, past the combined voice, which must still report the
  // channel as gone at once: the engine does not run before the next check.
  night.Shutdown();  // as when the server puts us out
  EXPECT_FALSE(me.night_channel_joined());
  auto again = Await([&](voice::Done d) { me.JoinNightChannel("room-1", d); });
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(me.night_channel_joined());
  // The mate's list is never cleared, so a size of two means it saw a fresh arrival after the
  // first one.
  ASSERT_TRUE(engine.RunUntil([&] { return mate.added.size() == 2; }, 10));
}

TEST_F(DayNight, DeviceMutesApplyToBothConnections) {
  ASSERT_TRUE(Await([&](voice::Done d) { me.JoinNightChannel("room-1", d); }).ok);
  struct Case {
    bool input, output;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  // The two middle cases set input and output to different values, so swapped flags would show.
  // Going from the second to the third also flips both at once.
  for (auto c : cases) {
    me.MuteInput(c.input);
    me.MuteOutput(c.output);
    EXPECT_EQ(day.input_muted(), c.input);
    EXPECT_EQ(night.input_muted(), c.input);
    EXPECT_EQ(day.output_muted(), c.output);
    EXPECT_EQ(night.output_muted(), c.output);
  }
}

TEST_F(DayNight, LeavingTheRoomLeavesTheNightAndClosesItsConnection) {
  ASSERT_TRUE(Await([&](voice::Done d) { me.JoinNightChannel("room-1", d); }).ok);
  ASSERT_TRUE(engine.RunUntil([&] { return mate.added.size() == 1; }, 10));
  // One call has to end both channels; the checks that follow look at each side in turn.
  ASSERT_TRUE(Await([&](voice::Done d) { me.LeaveAllChannels(d); }).ok);
  EXPECT_EQ(me.active_channel_count(), 0);
  EXPECT_FALSE(me.night_channel_joined());
  EXPECT_EQ(night.init_state(), voice::InitState::kUninitialised);
  ASSERT_TRUE(engine.RunUntil([&] { return mate.removed.size() == 1; }, 10));
  // Both channels were called "room-1", so a single entry shows that leaving the night one was not
  // reported to the room.
  EXPECT_EQ(left, std::vector<std::string>{"room-1"});
  // The day connection stays signed in for the next room.
  EXPECT_TRUE(me.signed_in());
}

TEST_F(DayNight, TheMicrophoneGoesToTheNightOnlyWhileTheRoomsChannelCannotHearIt) {
  source.SetTone(440, 8000);
  me.MuteInput(false);
  me.MuteOutput(false);
  // The first check on the mate is that it hears nothing, which would mean little if its own
  // output were muted.
  mate.service.MuteOutput(false);
  ASSERT_TRUE(Await([&](voice::Done d) { me.JoinNightChannel("room-1", d); }).ok);
  // In the room's channel and not silenced there: the day connection keeps the devices.
  engine.RunUntil([] { return false; }, 1.0);
  EXPECT_FALSE(me.night_has_devices());
  EXPECT_TRUE(citizen.sink.HearsTone(440, 25, 4000));
  EXPECT_FALSE(mate.sink.HearsTone(440, 25, 4000));
  // Out of the room's channel (as when the server has silenced it): the night connection has them.
  ASSERT_TRUE(Await([&](voice::Done d) { me.LeaveChannel("room-1", d); }).ok);
  // Handing over the devices and filling the mate's window with tone takes time, so this polls.
  // The threshold of 4000 is half the 8000 the source plays.
  ASSERT_TRUE(engine.RunUntil([&] { return mate.sink.HearsTone(440, 25, 4000); }, 10));
  EXPECT_TRUE(me.night_has_devices());
}

// This builds its own servers instead of using the fixture because the night server needs a
// password, and gtest does not let TEST and TEST_F share a suite name.
TEST(DayNightRefused, ANightServerThatRefusesLeavesTheRoomsVoiceAlone) {
  testsupport::MumbleServer day_server;
  testsupport::MumbleServer night_server({.password = "only-the-dark"});
  engine::RealClock clock;
  engine::Engine engine{clock};
  voice::MumbleService day{engine}, night{engine};
  voice::DayNightVoice me{engine, day, night};
  voice::Settings s = SettingsFor(day_server);
  s.night_host = night_server.host();
  s.night_port = night_server.port();
  s.night_trusted_cert_file = night_server.cert_file();
  auto wait = [&](const std::function<void(voice::Done)>& start) { return voicetest::RunToOutcome(engine, start); };
  ASSERT_TRUE(wait([&](voice::Done d) { me.Initialise(s, d); }).ok);
  ASSERT_TRUE(wait([&](voice::Done d) { me.SignIn("Arash", "a-citizen", d); }).ok);
  ASSERT_TRUE(wait([&](voice::Done d) { me.JoinChannel("room-1", d); }).ok);
  // The password matches nothing this client was given, so the night sign-in is refused. The
  // checks after it show the night service back at its starting state and the day channel still
  // counted.
  EXPECT_FALSE(wait([&](voice::Done d) { me.JoinNightChannel("room-1", d); }).ok);
  EXPECT_FALSE(me.night_channel_joined());
  EXPECT_EQ(night.init_state(), voice::InitState::kUninitialised);
  EXPECT_EQ(me.active_channel_count(), 1);
  EXPECT_FALSE(me.night_has_devices());
}

}  // namespace
