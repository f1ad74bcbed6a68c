// Sign-in, channels and participants against a real mumble-server.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/clock.h"
#include "engine/routine.h"
#include "engine/scheduler.h"
#include "platform/voice/await.h"
#include "tests/platform_voice/voice_client.h"

namespace {

using voicetest::SettingsFor;
using voicetest::VoiceClient;

// gtest builds a new fixture for each test, so each has its own server and no channel or name
// carries over. The clients are locals in the test bodies and are destroyed before the engine they
// use.
class VoiceSession : public ::testing::Test {
 protected:
  testsupport::MumbleServer server;
  engine::RealClock clock;
  engine::Engine engine{clock};
};

TEST_F(VoiceSession, InitialisationStatesComeInOrder) {
  VoiceClient a(engine);
  EXPECT_EQ(a.service.init_state(), voice::InitState::kUninitialised);
  bool done = false;
  voice::Outcome outcome;
  a.service.Initialise(SettingsFor(server), [&](const voice::Outcome& o) {
    outcome = o;
    done = true;
  });
  // The state changes inside the call itself, while the outcome arrives only once the engine runs.
  EXPECT_EQ(a.service.init_state(), voice::InitState::kInitialising);
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 20));
  EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(a.service.init_state(), voice::InitState::kInitialised);
  // Comparing the whole list also catches a state that is reported twice or an extra one in
  // between.
  EXPECT_EQ(a.states,
            (std::vector<voice::InitState>{voice::InitState::kInitialising, voice::InitState::kInitialised}));
}

TEST_F(VoiceSession, SignInShowsTheDisplayNameToOthers) {
  VoiceClient a(engine), b(engine);
  // A name with a space and letters outside ASCII must reach the other client unchanged.
  ASSERT_TRUE(a.Connect(SettingsFor(server), "علی رضا", "secret-token-a").ok);
  ASSERT_TRUE(b.Connect(SettingsFor(server), "Bita", "secret-token-b").ok);
  EXPECT_EQ(a.service.signed_in_name(), "علی رضا");
  EXPECT_FALSE(a.service.player_id().empty());
  ASSERT_TRUE(a.Join("room-1").ok);
  ASSERT_TRUE(b.Join("room-1").ok);
  // The second client joins a channel that is already occupied, so this also covers reporting
  // those who were there first.
  ASSERT_TRUE(engine.RunUntil([&] { return !b.added.empty(); }, 10));
  EXPECT_EQ(b.added[0].name, "علی رضا");
  EXPECT_EQ(b.added[0].player_id, a.service.player_id());
  for (auto& line : a.log) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

TEST_F(VoiceSession, JoiningAMissingChannelCreatesIt) {
  // The second client never enters the channel. It only watches the server's channel list, to show
  // that the new channel exists for others too.
  VoiceClient a(engine), c(engine);
  ASSERT_TRUE(a.Connect(SettingsFor(server), "Arash").ok);
  ASSERT_TRUE(c.Connect(SettingsFor(server), "Cyrus").ok);
  EXPECT_EQ(a.service.active_channel_count(), 0);
  auto names = c.service.channel_names();
  // A count of zero beforehand is what lets the later count of one be put down to the join.
  EXPECT_EQ(std::count(names.begin(), names.end(), "lobby 7 شب"), 0);
  auto joined = a.Join("lobby 7 شب");
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(a.joined, std::vector<std::string>{"lobby 7 شب"});
  EXPECT_EQ(a.service.active_channel_count(), 1);
  // The creator's outcome can arrive before the news reaches the other client, so the list is
  // polled. Each poll keeps the list in a local so that both iterators come from the same vector.
  ASSERT_TRUE(engine.RunUntil(
      [&] {
        auto n = c.service.channel_names();
        return std::count(n.begin(), n.end(), "lobby 7 شب") == 1;
      },
      10));
}

TEST_F(VoiceSession, ParticipantsComeAndGo) {
  VoiceClient a(engine), b(engine);
  ASSERT_TRUE(a.Connect(SettingsFor(server), "Arash").ok);
  ASSERT_TRUE(b.Connect(SettingsFor(server), "Bahar").ok);
  ASSERT_TRUE(a.Join("room-2").ok);
  EXPECT_TRUE(a.added.empty());
  ASSERT_TRUE(b.Join("room-2").ok);
  // The id a client reports for itself is the one others see for it, which is what lets the checks
  // match people across two connections.
  const std::string a_id = a.service.player_id(), b_id = b.service.player_id();
  ASSERT_TRUE(engine.RunUntil(
      [&] { return a.HasParticipant(a.added, b_id) && b.HasParticipant(b.added, a_id); }, 10));
  EXPECT_EQ(a.added.size(), 1u);  // only the other one, never ourselves
  EXPECT_EQ(b.added.size(), 1u);

  ASSERT_TRUE(b.LeaveAll().ok);
  EXPECT_EQ(b.left, std::vector<std::string>{"room-2"});
  EXPECT_EQ(b.service.active_channel_count(), 0);
  // The leave completing says only that the leaver's side is done; the other client hears of it
  // through the server, in its own time.
  ASSERT_TRUE(engine.RunUntil([&] { return a.HasParticipant(a.removed, b_id); }, 10));

  // Back in, then gone with the whole connection.
  ASSERT_TRUE(b.Join("room-2").ok);
  // The lists are never cleared in this test, so the second arrival shows as a size of two, and
  // the later departure is the removed entry at index 1.
  ASSERT_TRUE(engine.RunUntil([&] { return a.added.size() == 2; }, 10));
  b.service.Shutdown();
  ASSERT_TRUE(engine.RunUntil([&] { return a.removed.size() == 2; }, 10));
  EXPECT_EQ(a.removed[1].player_id, b_id);
  // Someone else's departure must never be reported as our own leaving of the channel.
  EXPECT_TRUE(a.left.empty());
}

TEST_F(VoiceSession, LeavingOneChannelByName) {
  VoiceClient a(engine);
  ASSERT_TRUE(a.Connect(SettingsFor(server), "Arash").ok);
  ASSERT_TRUE(a.Join("room-3").ok);
  bool done = false;
  // Leaving a channel we are not in must still call back, and must not take us out of the one we
  // are in. Whether it counts as a success is left open here.
  a.service.LeaveChannel("another-room", [&](const voice::Outcome&) { done = true; });
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 10));
  EXPECT_EQ(a.service.active_channel_count(), 1);
  done = false;
  // The flag takes the outcome's own result, so a failed leave shows up as this wait timing out.
  a.service.LeaveChannel("room-3", [&](const voice::Outcome& o) { done = o.ok; });
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 10));
  EXPECT_EQ(a.service.active_channel_count(), 0);
  EXPECT_EQ(a.left, std::vector<std::string>{"room-3"});
}

// Several games in one app session, one after the other: each room's channel is gone (it was
// temporary) before the next is joined, and the server may hand the new channel the old one's id.
// Three quick visits also go beyond the server's allowance of requests per player, which it drops
// without an answer.
TEST_F(VoiceSession, EachRoomOfOneSessionIsJoinedHeardAndLeft) {
  VoiceClient a(engine), b(engine);
  ASSERT_TRUE(a.Connect(SettingsFor(server), "Arash").ok);
  ASSERT_TRUE(b.Connect(SettingsFor(server), "Bahar").ok);
  a.source.SetTone(440, 8000);
  a.service.MuteInput(false);
  // Grows by one room per visit and is compared with the full list of left events, so after the
  // last visit both must read room-a, room-b, room-a.
  std::vector<std::string> rooms;
  for (const char* room : {"room-a", "room-b", "room-a"}) {
    SCOPED_TRACE(room);
    rooms.push_back(room);
    auto joined = a.Join(room);
    ASSERT_TRUE(joined.ok) << joined.error;
    ASSERT_TRUE(b.Join(room).ok);
    EXPECT_EQ(a.service.active_channel_count(), 1);
    // Heard in a window of frames played in this room only.
    const uint64_t from = b.sink.frames_played();
    // Both conditions are needed. If 400 frames had been played when the visit began, nothing
    // passes before 425, and by then the 25 frames examined all come from this visit. Without the
    // frame count, tone left over from the previous room could satisfy the check.
    EXPECT_TRUE(engine.RunUntil(
        [&] { return b.sink.frames_played() >= from + 25 && b.sink.HearsTone(440, 25, 4000); }, 10))
        << b.sink.RecentToneAmplitude(440, 25);

    // The speaker leaves first, while the listener is still in the channel to see the removal;
    // only then does the listener leave too.
    auto left = a.LeaveAll();
    EXPECT_TRUE(left.ok) << left.error;
    EXPECT_EQ(a.service.active_channel_count(), 0);
    EXPECT_EQ(a.left, rooms);
    ASSERT_TRUE(engine.RunUntil([&] { return b.HasParticipant(b.removed, a.service.player_id()); }, 10));
    // The speaker stays signed in across the visits, so an entry kept from this one could satisfy
    // the next visit's wait before the speaker had left.
    b.removed.clear();
    ASSERT_TRUE(b.LeaveAll().ok);
    EXPECT_EQ(b.service.active_channel_count(), 0);
  }
}

TEST_F(VoiceSession, AnUntrustedServerCertificateIsRefused) {
  testsupport::MumbleServer other;
  VoiceClient a(engine);
  voice::Settings s = SettingsFor(server);
  s.trusted_cert_file = other.cert_file();  // a different server's certificate
  auto outcome = a.Connect(s, "Arash");
  EXPECT_FALSE(outcome.ok);
  // Looking for the word in the error makes sure the refusal came from the certificate check and
  // not from some other connection failure.
  EXPECT_NE(outcome.error.find("certificate"), std::string::npos) << outcome.error;
  // A refused server puts the state back to the start, which is the state the start-up routine
  // further down requires before it will initialise.
  EXPECT_EQ(a.service.init_state(), voice::InitState::kUninitialised);
}

TEST_F(VoiceSession, ACertificateForAnotherNameIsRefused) {
  VoiceClient a(engine);
  voice::Settings s = SettingsFor(server);
  // The trusted file is still the right one here, so the name is the only thing that can make the
  // check fail.
  s.domain = "not-the-voice-server.example";
  auto outcome = a.Connect(s, "Arash");
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("certificate"), std::string::npos) << outcome.error;
}

TEST_F(VoiceSession, TwoPlayersOfOneNameOnOneAddressEndUpSideBySide) {
  // The server hands a name to the newest connection from the same address; the clients settle it.
  VoiceClient a(engine), b(engine);
  ASSERT_TRUE(a.Connect(SettingsFor(server), "Sara").ok);
  ASSERT_TRUE(b.Connect(SettingsFor(server), "Sara").ok);
  // Signed in is part of the condition because a client can lose its name to the other and be
  // between connections for a while; different names alone would not show that both ended up
  // online.
  ASSERT_TRUE(engine.RunUntil(
      [&] {
        return a.service.signed_in() && b.service.signed_in() &&
               a.service.signed_in_name() != b.service.signed_in_name();
      },
      30));
  // Either client may be the one that ends up with the suffix, so the names are sorted before they
  // are compared.
  std::vector<std::string> names{a.service.signed_in_name(), b.service.signed_in_name()};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sara", "Sara-2"}));
}

TEST_F(VoiceSession, SignInBeforeInitialiseFails) {
  VoiceClient a(engine);
  bool done = false;
  voice::Outcome outcome;
  // Even a call made too early must report through its callback, so that a caller waiting for the
  // outcome is not left hanging.
  a.service.SignIn("Arash", "", [&](const voice::Outcome& o) {
    outcome = o;
    done = true;
  });
  EXPECT_FALSE(done);  // never from inside the call
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 5));
  EXPECT_FALSE(outcome.ok);
}

// The home screen's start-up, as a routine: initialise, then sign in, each awaited.
engine::Routine CheckInit(voice::Service& service, const voice::Settings& settings,
                          std::vector<std::string>& trail) {
  // Any state but the first one skips, including an initialisation still under way, so a second
  // run does not start another on top of it.
  if (service.init_state() != voice::InitState::kUninitialised) {
    trail.push_back("skipped");
    co_return;
  }
  // The routine is suspended here until the service calls the callback it was handed, and then
  // resumes with that outcome as the value of the expression.
  voice::Outcome init = co_await voice::Await([&](voice::Done d) { service.Initialise(settings, d); });
  trail.push_back(init.ok ? "initialised" : "init failed: " + init.error);
  // Sign-in needs an initialised service, so a failure ends the routine with a single entry in the
  // trail.
  if (!init.ok) co_return;
  voice::Outcome signin = co_await voice::Await([&](voice::Done d) { service.SignIn("Arash", "token", d); });
  trail.push_back(signin.ok ? "signed in" : "sign-in failed: " + signin.error);
}

TEST_F(VoiceSession, ARoutineAwaitsInitialiseAndSignIn) {
  VoiceClient a(engine);
  std::vector<std::string> trail;
  engine.routines().Start(CheckInit(a.service, SettingsFor(server), trail), nullptr);
  // The trail's length tells when the routine is done: success leaves two entries, while a failed
  // initialise leaves one and lets this wait time out.
  ASSERT_TRUE(engine.RunUntil([&] { return trail.size() == 2; }, 20));
  EXPECT_EQ(trail, (std::vector<std::string>{"initialised", "signed in"}));
  // A second start-up finds the service ready and signs in no second time.
  engine.routines().Start(CheckInit(a.service, SettingsFor(server), trail), nullptr);
  ASSERT_TRUE(engine.RunUntil([&] { return trail.size() == 3; }, 5));
  EXPECT_EQ(trail.back(), "skipped");
}

}  // namespace
