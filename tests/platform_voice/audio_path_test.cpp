// Voice between two clients through a real mumble-server: what A's microphone plays reaches B's
// speaker only while A's input and B's output are both open.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <numbers>

#include "engine/clock.h"
#include "tests/platform_voice/voice_client.h"

namespace {

using voicetest::SettingsFor;
using voicetest::VoiceClient;

constexpr double kTone = 440;
constexpr int16_t kLevel = 8000;
constexpr size_t kWindow = 25;  // frames measured: half a second
// Opus keeps a clean tone within a few percent; silence measures near zero.
constexpr double kHeard = kLevel * 0.5;
constexpr double kSilent = kLevel * 0.02;

class VoiceAudioPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.Connect(SettingsFor(server), "Arash").ok);
    ASSERT_TRUE(b.Connect(SettingsFor(server), "Bahar").ok);
    ASSERT_TRUE(a.Join("night-room").ok);
    ASSERT_TRUE(b.Join("night-room").ok);
    a.source.SetTone(kTone, kLevel);
  }

  bool BHearsTone() const { return b.sink.HearsTone(kTone, kWindow, kHeard); }

  testsupport::MumbleServer server;
  engine::RealClock clock;
  engine::Engine engine{clock};
  VoiceClient a{engine};
  VoiceClient b{engine};
};

TEST_F(VoiceAudioPath, ToneReachesTheListenerOnlyWhenBothEndsAreOpen) {
  struct Case {
    bool a_input_muted;
    bool b_output_muted;
    bool heard;
  };
  const Case cases[] = {
      {false, false, true}, {true, false, false}, {false, true, false},
      {true, true, false},  {false, false, true},  // and back: nothing stuck after being muted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "A input muted " << c.a_input_muted << ", B output muted "
                                    << c.b_output_muted);
    a.service.MuteInput(c.a_input_muted);
    b.service.MuteOutput(c.b_output_muted);
    EXPECT_EQ(a.service.input_muted(), c.a_input_muted);
    EXPECT_EQ(b.service.output_muted(), c.b_output_muted);
    if (c.heard) {
      EXPECT_TRUE(engine.RunUntil([&] { return BHearsTone(); }, 10))
          << b.sink.RecentToneAmplitude(kTone, kWindow);
    } else {
      // Let what was under way drain, then listen for a full window more.
      uint64_t start = b.sink.frames_played();
      engine.RunUntil([&] { return b.sink.frames_played() >= start + 2 * kWindow; }, 10);
      EXPECT_LT(b.sink.RecentRms(kWindow), kSilent);
    }
    // Mutes stay on this client: the server never shows them to the other players.
    EXPECT_FALSE(b.service.server_shows_muted(a.service.player_id()));
    EXPECT_FALSE(a.service.server_shows_muted(b.service.player_id()));
  }
  // A never hears itself.
  EXPECT_LT(a.sink.RecentRms(kWindow), kSilent);
}

TEST_F(VoiceAudioPath, VoiceActivityModeSendsSpeechAndStopsAfterTheHangover) {
  a.service.MuteInput(false);
  a.service.EnableAutomaticVoiceActivityDetection();
  a.service.SetVoiceActivityProperties({200, 576, 43});
  EXPECT_EQ(a.service.transmission_mode(), voice::TransmissionMode::kVoiceActivity);
  // Silence first: nothing goes out.
  a.source.SetSilence();
  uint64_t start = b.sink.frames_played();
  engine.RunUntil([&] { return b.sink.frames_played() >= start + 2 * kWindow; }, 10);
  EXPECT_EQ(a.service.voice_packets_sent(), 0u);
  // A voice-like signal: tone bursts with pauses, like syllables.
  std::vector<int16_t> speech;
  for (int syllable = 0; syllable < 40; ++syllable) {
    for (int i = 0; i < 9600; ++i)
      speech.push_back(static_cast<int16_t>(
          kLevel * std::sin(2 * std::numbers::pi * (300 + 40 * (syllable % 5)) * i / 48000.0)));
    speech.insert(speech.end(), 2400, 0);
  }
  a.source.SetBuffer(speech, audio::HeadlessSource::Repeat::kOnce);
  EXPECT_TRUE(engine.RunUntil(
      [&] { return a.service.voice_packets_sent() > 0 && b.sink.RecentRms(kWindow) > kSilent; }, 10));
  // Back to silence: sending stops once the hangover is over.
  a.source.SetSilence();
  EXPECT_TRUE(engine.RunUntil(
      [&] {
        uint64_t before = a.service.voice_packets_sent();
        engine.RunUntil([] { return false; }, 0.3);
        return a.service.voice_packets_sent() == before;
      },
      10));
}

// Waits on the real clock without running a single engine frame, as a main thread stuck in a long
// frame would.
bool WhileTheMainThreadIsBlocked(const std::function<bool()>& done, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST_F(VoiceAudioPath, VoiceTravelsWhileTheMainThreadIsBlocked) {
  a.service.MuteInput(false);
  ASSERT_TRUE(engine.RunUntil([&] { return BHearsTone(); }, 10));
  a.source.SetSilence();
  ASSERT_TRUE(WhileTheMainThreadIsBlocked([&] { return b.sink.RecentRms(kWindow) < kSilent; }));
  a.source.SetTone(kTone, kLevel);
  EXPECT_TRUE(WhileTheMainThreadIsBlocked([&] { return BHearsTone(); }))
      << b.sink.RecentToneAmplitude(kTone, kWindow);
  EXPECT_GT(a.service.audio().frames_run(), 0u);
}

TEST_F(VoiceAudioPath, AServiceDestroyedMidStreamLeavesNothingBehind) {
  a.service.MuteInput(false);
  ASSERT_TRUE(engine.RunUntil([&] { return BHearsTone(); }, 10));
  {
    // A third client that hears A, then goes away while packets and control frames are in flight.
    VoiceClient c(engine);
    ASSERT_TRUE(c.Connect(SettingsFor(server), "Cyrus").ok);
    ASSERT_TRUE(c.Join("night-room").ok);
    ASSERT_TRUE(engine.RunUntil([&] { return c.sink.HearsTone(kTone, kWindow, kHeard); }, 10));
    // Its audio thread keeps posting to the main thread until it is joined; none of that may run now.
    WhileTheMainThreadIsBlocked([] { return false; }, 0.1);
  }
  // What it posted runs here and must find it gone; A and B carry on.
  b.sink.Clear();
  EXPECT_TRUE(engine.RunUntil([&] { return BHearsTone() && !b.removed.empty(); }, 10));
}

TEST(VoiceAudioClock, AudioKeepsItsOwnClockWhenEngineTimeStands) {
  testsupport::MumbleServer server;
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  VoiceClient a(engine);
  ASSERT_TRUE(a.Connect(SettingsFor(server), "Arash").ok);
  // Not in a channel: the audio clock is stopped, nothing is read or played.
  uint64_t read = a.source.frames_read();
  WhileTheMainThreadIsBlocked([] { return false; }, 0.2);
  EXPECT_EQ(a.source.frames_read(), read);
  ASSERT_TRUE(a.Join("clock-room").ok);
  // Engine time does not move and no frame runs, yet the microphone keeps going. The speaker, with
  // nobody to hear, is written a few frames and then rests: the device plays silence on its own clock.
  uint64_t written = a.sink.frames_written();
  uint64_t played = a.sink.frames_played();
  read = a.source.frames_read();
  EXPECT_TRUE(WhileTheMainThreadIsBlocked(
      [&] { return a.sink.frames_played() >= played + 25 && a.source.frames_read() >= read + 25; }));
  EXPECT_LE(a.sink.frames_written(), written + 4);
  // Leaving stops the clock again.
  ASSERT_TRUE(a.LeaveAll().ok);
  WhileTheMainThreadIsBlocked([] { return false; }, 0.1);
  read = a.source.frames_read();
  WhileTheMainThreadIsBlocked([] { return false; }, 0.2);
  EXPECT_EQ(a.source.frames_read(), read);
}

}  // namespace
