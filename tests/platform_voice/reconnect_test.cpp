// Losing the voice server and getting it back: events, backoff on the engine clock, rejoining.
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "tests/platform_voice/voice_client.h"

namespace {

using voicetest::SettingsFor;
using voicetest::VoiceClient;

TEST(VoiceReconnect, AKilledServerIsLostThenRecoveredAndTheChannelRejoined) {
  testsupport::MumbleServer server;
  engine::RealClock clock;
  engine::Engine engine(clock);
  VoiceClient a(engine), b(engine);
  ASSERT_TRUE(a.Connect(SettingsFor(server), "Arash").ok);
  ASSERT_TRUE(b.Connect(SettingsFor(server), "Bahar").ok);
  ASSERT_TRUE(a.Join("day-room").ok);
  ASSERT_TRUE(b.Join("day-room").ok);
  a.source.SetTone(440, 8000);
  a.service.MuteInput(false);
  ASSERT_TRUE(engine.RunUntil([&] { return b.sink.HearsTone(440, 25, 4000); }, 10));

  server.Kill();
  ASSERT_TRUE(engine.RunUntil([&] { return a.lost == 1 && b.lost == 1; }, 10));
  EXPECT_FALSE(a.service.signed_in());
  EXPECT_TRUE(a.left.empty());  // still meant to be in the room
  EXPECT_EQ(a.recovered, 0);

  server.Restart();
  ASSERT_TRUE(engine.RunUntil([&] { return a.recovered == 1 && b.recovered == 1; }, 30));
  const std::string b_id = b.service.player_id();
  ASSERT_TRUE(engine.RunUntil([&] { return a.HasParticipant(a.added, b_id); }, 10));
  EXPECT_EQ(a.service.active_channel_count(), 1);
  EXPECT_EQ(a.joined, std::vector<std::string>{"day-room"});  // the rejoin is not a new join
  EXPECT_EQ(a.lost, 1);
  b.sink.Clear();
  EXPECT_TRUE(engine.RunUntil([&] { return b.sink.HearsTone(440, 25, 4000); }, 10));
}

TEST(VoiceReconnect, ReconnectingWaitsOnTheEngineClock) {
  testsupport::MumbleServer server;
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  VoiceClient a(engine);
  voice::Outcome outcome = voice::Outcome::Fail("pending");
  bool done = false;
  a.service.Initialise(SettingsFor(server), [&](const voice::Outcome& o) {
    outcome = o;
    done = true;
  });
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 20));
  done = false;
  a.service.SignIn("Arash", "", [&](const voice::Outcome& o) {
    outcome = o;
    done = true;
  });
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 20));
  ASSERT_TRUE(outcome.ok) << outcome.error;

  server.Kill();
  ASSERT_TRUE(engine.RunUntil([&] { return a.lost == 1; }, 10));
  server.Restart();
  // The first retry is due half a second of engine time after the loss; frozen time never gets there.
  EXPECT_FALSE(engine.RunUntil([&] { return a.recovered == 1; }, 1.5));
  // Past the delay, the connection itself runs at the network's pace, with engine time standing still.
  engine.Advance(0.6);
  EXPECT_TRUE(engine.RunUntil([&] { return a.recovered == 1; }, 20));
  EXPECT_TRUE(a.service.signed_in());
}

TEST(VoiceReconnect, PingsTheServerEveryFewSecondsOfEngineTime) {
  testsupport::MumbleServer server;
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  VoiceClient a(engine);
  bool done = false;
  a.service.Initialise(SettingsFor(server), [&](const voice::Outcome&) { done = true; });
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 20));
  done = false;
  a.service.SignIn("Arash", "", [&](const voice::Outcome&) { done = true; });
  ASSERT_TRUE(engine.RunUntil([&] { return done && a.service.signed_in(); }, 20));
  EXPECT_EQ(a.service.pings_answered(), 0u);
  for (uint64_t n = 1; n <= 3; ++n) {
    engine.Advance(5.1);
    ASSERT_TRUE(engine.RunUntil([&] { return a.service.pings_answered() == n; }, 10));
  }
  EXPECT_GE(a.service.last_ping_rtt(), 0);
  EXPECT_TRUE(a.service.signed_in());
}

}  // namespace
