// The audio path without a network: headless devices, voice activity detection, and the
// transmitter's packets played back through the receiver's jitter buffer and mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "platform/audio/analysis.h"
#include "platform/audio/format.h"
#include "platform/audio/headless.h"
#include "platform/audio/registry.h"
#include "platform/voice/opus_codec.h"
#include "platform/voice/receiver.h"
#include "platform/voice/transmitter.h"
#include "platform/voice/voice_activity.h"
#include "tests/platform_voice/signals.h"

namespace {

using audio::kFrameSamples;
using voicetest::SpeechLike;
using voicetest::Tone;

// Gives frame i as a view, not a copy, so s must outlive the result. The caller keeps i below
// s.size() / kFrameSamples, since subspan does not check its range.
std::span<const int16_t> FrameOf(const std::vector<int16_t>& s, size_t i) {
  return std::span<const int16_t>(s).subspan(i * kFrameSamples, kFrameSamples);
}

// ---- headless devices ------------------------------------------------------------------------------

TEST(HeadlessAudio, SourcePlaysItsSignalAndSinkMeasuresIt) {
  audio::HeadlessSource source;
  audio::HeadlessSink sink;
  std::vector<int16_t> frame(kFrameSamples);
  source.SetTone(440, 8000);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(source.Read(frame));
    sink.Write(frame);
  }
  EXPECT_EQ(sink.frames_written(), 10u);
  // Ten 20 ms frames hold 88 whole cycles of 440 Hz and 200 of 1000 Hz, so the tone barely shows
  // in the measurement at the other frequency. The RMS of a sine is its amplitude over the square
  // root of two, here about 5657.
  EXPECT_NEAR(sink.RecentToneAmplitude(440, 10), 8000, 80);
  EXPECT_LT(sink.RecentToneAmplitude(1000, 10), 200);
  EXPECT_NEAR(sink.RecentRms(10), 8000 / std::sqrt(2.0), 60);
  EXPECT_TRUE(sink.HearsTone(440, 10, 4000));

  source.SetSilence();
  source.Read(frame);
  sink.Write(frame);
  EXPECT_EQ(sink.RecentRms(1), 0);

  // The buffer is far shorter than a frame and repeats inside it: sample i is element i % 3, so
  // index 3 is 1 again and index 5 is 3.
  source.SetBuffer({1, 2, 3}, audio::HeadlessSource::Repeat::kLoop);
  source.Read(frame);
  EXPECT_EQ(frame[0], 1);
  EXPECT_EQ(frame[3], 1);
  EXPECT_EQ(frame[5], 3);
}

TEST(HeadlessAudio, SinkKeepsOnlyItsWindow) {
  audio::HeadlessSink sink("s", 0.1);  // five frames
  std::vector<int16_t> frame(kFrameSamples, 100);
  for (int i = 0; i < 8; ++i) sink.Write(frame);
  // Asking for more than is kept returns what there is. Three of the eight frames have been
  // dropped by now, yet the write counter still includes them.
  EXPECT_EQ(sink.Recent(100).size(), 5 * kFrameSamples);
  EXPECT_EQ(sink.frames_written(), 8u);
}

TEST(AudioRegistry, TheHeadlessBackendIsAlwaysThere) {
  audio::AudioRegistry registry;
  auto* headless = registry.Find(audio::kHeadlessBackend);
  ASSERT_NE(headless, nullptr);
  EXPECT_EQ(&registry.Headless(), headless);
  auto mic = headless->OpenCapture("");
  auto speaker = headless->OpenPlayback("");
  ASSERT_TRUE(mic && speaker);
  std::vector<int16_t> frame(kFrameSamples, 5);
  EXPECT_TRUE(mic->Read(frame));
  EXPECT_EQ(audio::Rms(frame), 0);  // nobody at the microphone
  // A name that is not registered gives null and does not fall back to the headless backend.
  EXPECT_EQ(registry.Find("pulse"), nullptr);
}

// ---- voice activity --------------------------------------------------------------------------------

int SpeechFrames(voice::VoiceActivityDetector& vad, const std::vector<int16_t>& signal) {
  int sent = 0;
  // The division drops a tail shorter than one frame. The detector is passed by reference and
  // keeps its state, so a test can settle it with silence and then send speech through the same
  // one.
  for (size_t i = 0; i < signal.size() / kFrameSamples; ++i) sent += vad.Process(FrameOf(signal, i)) ? 1 : 0;
  return sent;
}

TEST(VoiceActivity, SilenceIsNeverSent) {
  voice::VoiceActivityDetector vad;
  vad.SetProperties({2000, 576, 43});
  EXPECT_EQ(SpeechFrames(vad, std::vector<int16_t>(200 * kFrameSamples, 0)), 0);
}

TEST(VoiceActivity, SpeechIsSentAndTheHangoverKeepsItGoing) {
  voice::VoiceActivityDetector vad;
  vad.SetProperties({400, 576, 43});  // hangover of 20 frames
  SpeechFrames(vad, std::vector<int16_t>(50 * kFrameSamples, 0));
  auto speech = SpeechLike(8000, 8);
  // A steady tone closes the signal so that its last frame counts as speech, and the hangover
  // measured below starts from a known point.
  auto last_word = Tone(300, 8000, 5);
  speech.insert(speech.end(), last_word.begin(), last_word.end());
  EXPECT_GT(SpeechFrames(vad, speech), 40);
  ASSERT_TRUE(vad.last_frame_speech());
  int after = 0;
  // Counts the silent frames that still pass: 400 ms at 20 ms a frame is 20, with two more
  // allowed. The cap of 60 ends the loop if the detector never closes, and the upper bound then
  // fails.
  for (int i = 0; i < 60; ++i) {
    if (!vad.Process(std::vector<int16_t>(kFrameSamples, 0))) break;
    ++after;
  }
  EXPECT_GE(after, 20);
  EXPECT_LE(after, 22);
}

TEST(VoiceActivity, SpeechBelowTheNoiseFloorIsNotSent) {
  voice::VoiceActivityDetector vad;
  vad.SetProperties({2000, 576, 43});
  SpeechFrames(vad, std::vector<int16_t>(50 * kFrameSamples, 0));
  EXPECT_EQ(SpeechFrames(vad, SpeechLike(300, 8)), 0);  // RMS about 210
  // The same signal passes a floor of 100, which shows that the floor of 576 stopped it above and
  // not its shape.
  voice::VoiceActivityDetector open;
  open.SetProperties({2000, 100, 43});
  SpeechFrames(open, std::vector<int16_t>(50 * kFrameSamples, 0));
  EXPECT_GT(SpeechFrames(open, SpeechLike(300, 8)), 0);
}

// ---- opus ---------------------------------------------------------------------------------------------

TEST(OpusEncoder, EncodingIntoAReusedBufferGivesTheSamePackets) {
  // An Opus encoder carries state from one frame to the next, so both must get the same frames in
  // the same order for their packets to be comparable byte for byte.
  voice::OpusFrameEncoder fresh, reused;
  std::string out(2000, 'x');  // longer than any packet: what it held must not survive
  std::vector<int16_t> frame(audio::kFrameSamples);
  for (int f = 0; f < 20; ++f) {
    // A sawtooth from -4000 to 3960 (199 * 40 - 4000) whose step grows with f, so no two frames
    // are alike.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>(((i * (f + 3)) % 200) * 40 - 4000);
    reused.EncodeInto(frame, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out, fresh.Encode(frame)) << "frame " << f;
  }
  EXPECT_THROW(reused.EncodeInto(std::span<const int16_t>(frame).first(10), out), std::invalid_argument);
}

// ---- transmitter to receiver ------------------------------------------------------------------------

struct Loop {
  voice::Transmitter tx;
  voice::Receiver rx;
  std::vector<int16_t> out = std::vector<int16_t>(kFrameSamples);
  audio::HeadlessSink sink;
  uint32_t session = 7;

  // Sends one frame, then plays one frame.
  void Tick(std::span<const int16_t> frame, bool muted) {
    // OnFrame may give no packet, but the mixer runs regardless, so the sink gets exactly one
    // frame per tick. The session is stamped here because the receiver tells its streams apart by
    // it.
    if (auto p = tx.OnFrame(frame, muted)) {
      p->session = session;
      rx.OnPacket(*p);
    }
    rx.MixFrame(out);
    sink.Write(out);
  }
};

TEST(AudioPipeline, ATonePassesThroughOpusAndTheJitterBuffer) {
  Loop loop;
  auto tone = Tone(440, 8000, 60);
  for (size_t i = 0; i < 60; ++i) loop.Tick(FrameOf(tone, i), false);
  // Only the last 25 of 60 frames are measured, which leaves the start-up of the codec and jitter
  // buffer out. The bound of 6000 against 8000 leaves room for coding loss.
  EXPECT_GT(loop.sink.RecentToneAmplitude(440, 25), 6000);
  EXPECT_EQ(loop.rx.active_streams(), 1u);
}

TEST(AudioPipeline, MutingEndsTheStreamWithSilence) {
  Loop loop;
  auto tone = Tone(440, 8000, 80);
  for (size_t i = 0; i < 40; ++i) loop.Tick(FrameOf(tone, i), false);
  uint64_t sent = loop.tx.packets_sent();
  for (size_t i = 40; i < 80; ++i) loop.Tick(FrameOf(tone, i), true);
  EXPECT_EQ(loop.tx.packets_sent(), sent + 1);  // one closing packet, then nothing
  EXPECT_FALSE(loop.tx.transmitting());
  EXPECT_EQ(loop.rx.active_streams(), 0u);
  // The window covers the last 25 of the 40 muted ticks, so the receiver has had 15 ticks to play
  // out what it still held.
  EXPECT_LT(loop.sink.RecentRms(25), 50);
}

TEST(AudioPipeline, UnevenArrivalIsSmoothedOut) {
  voice::Transmitter tx;
  voice::Receiver rx;
  audio::HeadlessSink sink;
  auto tone = Tone(440, 8000, 200);
  std::vector<voice::mumble::OpusPacket> queue;
  std::vector<int16_t> out(kFrameSamples);
  // Packets arrive in bursts of 0..3 and sometimes swapped, as a busy frame loop and network make them.
  const int pattern[] = {1, 0, 2, 1, 3, 0, 0, 2, 1, 1};
  size_t next = 0;
  for (size_t tick = 0; tick < 200; ++tick) {
    if (auto p = tx.OnFrame(FrameOf(tone, tick), false)) queue.push_back(*p);
    // The pattern adds up to 11 over ten ticks while ten packets are made, so delivery keeps up
    // with sending. The queue check below limits a burst to what exists: at tick 4 three are asked
    // for but only one is waiting.
    int n = pattern[tick % 10];
    std::vector<voice::mumble::OpusPacket> burst;
    for (int k = 0; k < n && next < queue.size(); ++k) burst.push_back(queue[next++]);
    // At ticks 2, 22, 42 and so on the later packet arrives first, and the receiver has to put the
    // pair back in order.
    if (burst.size() == 2 && tick % 20 == 2) std::swap(burst[0], burst[1]);
    for (auto& p : burst) rx.OnPacket(p);
    rx.MixFrame(out);
    sink.Write(out);
  }
  EXPECT_GT(rx.frames_decoded(), 170u);
  EXPECT_GT(sink.RecentToneAmplitude(440, 50), 5000);
}

TEST(AudioPipeline, TwoSpeakersAreMixed) {
  voice::Transmitter low, high;
  voice::Receiver rx;
  std::vector<int16_t> out(kFrameSamples);
  audio::HeadlessSink sink;
  auto a = Tone(300, 6000, 50), b = Tone(1200, 6000, 50);
  for (size_t i = 0; i < 50; ++i) {
    auto pa = low.OnFrame(FrameOf(a, i), false);
    auto pb = high.OnFrame(FrameOf(b, i), false);
    // Distinct sessions keep the two voices in separate streams. Both packets go in before the
    // mix, so neither speaker lags the other.
    pa->session = 1;
    pb->session = 2;
    rx.OnPacket(*pa);
    rx.OnPacket(*pb);
    rx.MixFrame(out);
    sink.Write(out);
  }
  EXPECT_GT(sink.RecentToneAmplitude(300, 25), 4000);
  EXPECT_GT(sink.RecentToneAmplitude(1200, 25), 4000);
  // Removing a speaker drops its stream at once, with no closing packet needed.
  rx.RemoveSpeaker(2);
  EXPECT_EQ(rx.active_streams(), 1u);
}

}  // namespace
