// The headless speaker as a device with its own clock: while its writer rests it plays silence, one
// frame per 20 ms, so what it "played recently" and how many frames it played stay true to the time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio/format.h"
#include "platform/audio/headless.h"

namespace {

using audio::HeadlessSink;
using audio::kFrameSamples;

std::vector<int16_t> Frame(int16_t level) { return std::vector<int16_t>(kFrameSamples, level); }

// Real time, since the device's clock is the steady clock: a little over `frames` periods.
void WaitFrames(int frames) { std::this_thread::sleep_for(std::chrono::milliseconds(20 * frames + 5)); }

TEST(HeadlessSink, ARestPlaysSilenceOnTheDevicesOwnClock) {
  HeadlessSink sink;
  for (int i = 0; i < 3; ++i) sink.Write(Frame(1000));
  sink.Rest();
  sink.Rest();  // said again while resting: still the one rest
  WaitFrames(4);
  EXPECT_EQ(sink.frames_written(), 3u);
  EXPECT_GE(sink.frames_played(), 7u);
  // What was played: the written frames, then the rest's silence up to now.
  auto played_so_far = sink.Recent(100);
  ASSERT_GE(played_so_far.size(), 7 * kFrameSamples);
  EXPECT_EQ(played_so_far.size() % kFrameSamples, 0u);
  for (size_t i = 0; i < played_so_far.size(); ++i)
    ASSERT_EQ(played_so_far[i], i < 3 * kFrameSamples ? 1000 : 0) << i;
  EXPECT_EQ(sink.RecentRms(4), 0);
  // Writing again ends the rest: its silence stays in what was played, before the new frame.
  sink.Write(Frame(2000));
  EXPECT_GE(sink.frames_played(), 8u);
  auto recent = sink.Recent(5);
  ASSERT_EQ(recent.size(), 5 * kFrameSamples);
  EXPECT_EQ(recent.back(), 2000);
  EXPECT_EQ(recent[4 * kFrameSamples - 1], 0);
  EXPECT_EQ(recent.front(), 0);
  // No rest under way: frames played are frames written plus the rest that is over, and stay put.
  const uint64_t played = sink.frames_played();
  WaitFrames(2);
  EXPECT_EQ(sink.frames_played(), played);
}

TEST(HeadlessSink, ClearForgetsTheRestSoFarButNotItsCount) {
  HeadlessSink sink;
  sink.Write(Frame(1000));
  sink.Rest();
  WaitFrames(3);
  const uint64_t played = sink.frames_played();
  sink.Clear();
  EXPECT_TRUE(sink.Recent(10).empty());
  EXPECT_GE(sink.frames_played(), played);
}

}  // namespace
