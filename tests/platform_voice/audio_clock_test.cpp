// How the audio thread's capture and playback clocks pick their next tick from the device's own times.
#include "platform/voice/audio_clock.h"

#include <gtest/gtest.h>

namespace {

using voice::audio_clock::FirstTick;
using voice::audio_clock::FromSteadySeconds;
using voice::audio_clock::NextTick;
using voice::audio_clock::Side;

constexpr double kNow = 1000.0;  // steady-clock seconds
constexpr double kMs = 0.001;

TEST(AudioClock, EachClockTakesTheDeviceTimeOnlyWhereItMeansAFrameNotYetHandled) {
  struct Case {
    const char* what;
    Side side;
    double planned;      // when the tick that just ran was due
    double device_time;  // what the device said after it (negative: cannot tell)
    double expected;     // the next tick
    uint64_t skipped;
  };
  const Case cases[] = {
      // A capture tick that fell just before its frame was whole read the previous frame: it moves onto
      // the completion rather than staying a period late for good.
      {"capture, next frame whole in 2.2 ms", Side::kCapture, kNow, kNow + 2.2 * kMs, kNow + 2.2 * kMs, 0},
      {"capture, next frame whole in 19.5 ms", Side::kCapture, kNow, kNow + 19.5 * kMs, kNow + 19.5 * kMs, 0},
      {"capture, a frame waits already", Side::kCapture, kNow, kNow, kNow + 20 * kMs, 0},
      {"capture, a device time far off", Side::kCapture, kNow, kNow + 45 * kMs, kNow + 20 * kMs, 0},
      // Playback asked again for the period it was just given would get a second frame: a frame of delay.
      {"playback, due again in 1 ms", Side::kPlayback, kNow, kNow + 1 * kMs, kNow + 20 * kMs, 0},
      {"playback, next period due in 17 ms", Side::kPlayback, kNow, kNow + 17 * kMs, kNow + 17 * kMs, 0},
      {"no device time", Side::kPlayback, kNow, -1, kNow + 20 * kMs, 0},
      // Held up for 45 ms: start again from now, no burst of the missed frames.
      {"a clock two frames behind", Side::kCapture, kNow - 45 * kMs, -1, kNow + 20 * kMs, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<uint64_t> skipped{0};
    auto next = NextTick(c.side, FromSteadySeconds(c.planned), FromSteadySeconds(kNow), c.device_time, skipped);
    EXPECT_NEAR(std::chrono::duration<double>(next - FromSteadySeconds(c.expected)).count(), 0, 1e-6);
    EXPECT_EQ(skipped.load(), c.skipped);
  }
}

TEST(AudioClock, TheFirstTickIsTheDeviceTimeWithinAFrameElseNow) {
  const auto now = FromSteadySeconds(kNow);
  EXPECT_EQ(FirstTick(now, kNow + 5 * kMs), FromSteadySeconds(kNow + 5 * kMs));
  EXPECT_EQ(FirstTick(now, kNow + 30 * kMs), now);
  EXPECT_EQ(FirstTick(now, -1), now);
}

}  // namespace
