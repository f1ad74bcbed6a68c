// The bounded device buffer between the voice audio thread and a device: order, bounds, drop-oldest,
// and the drain back to its target after a stall. No clock: each Pop is one device period.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/audio/format.h"
#include "platform/audio/frame_buffer.h"

namespace {

using audio::FrameBuffer;
using audio::kFrameSamples;

std::vector<int16_t> Frame(int16_t mark) { return std::vector<int16_t>(kFrameSamples, mark); }

// The marks of what comes out, popping until empty.
std::vector<int16_t> Drain(FrameBuffer& b) {
  std::vector<int16_t> out, f(kFrameSamples);
  while (b.Pop(f)) out.push_back(f[0]);
  return out;
}

TEST(FrameBuffer, FramesComeOutInOrderAndAnEmptyBufferLeavesTheFrameAlone) {
  FrameBuffer b(4, 2);
  std::vector<int16_t> f = Frame(-7);
  EXPECT_FALSE(b.Pop(f));
  EXPECT_EQ(f[0], -7);
  for (int16_t i = 1; i <= 3; ++i) b.Push(Frame(i));
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(Drain(b), (std::vector<int16_t>{1, 2, 3}));
  // A short frame is padded with silence, never with what the slot held before.
  b.Push(std::vector<int16_t>(10, 9));
  ASSERT_TRUE(b.Pop(f));
  EXPECT_EQ(f[9], 9);
  EXPECT_EQ(f[10], 0);
  EXPECT_EQ(f[kFrameSamples - 1], 0);
}

TEST(FrameBuffer, AFullBufferDropsItsOldestFrame) {
  FrameBuffer b(3, 1);
  for (int16_t i = 1; i <= 5; ++i) b.Push(Frame(i));
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.dropped_full(), 2u);
  EXPECT_EQ(Drain(b), (std::vector<int16_t>{3, 4, 5}));
}

TEST(FrameBuffer, ABacklogLeftByAStallDrainsBackToTheTarget) {
  struct Case {
    size_t capacity, target;
    int drain_after;
    int backlog;  // frames pushed at once by the stall
  };
  const Case cases[] = {{8, 1, 5, 6}, {8, 2, 3, 8}, {4, 1, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " target " << c.target);
    FrameBuffer b(c.capacity, c.target, c.drain_after);
    int16_t next = 1;
    for (int i = 0; i < c.backlog; ++i) b.Push(Frame(next++));
    // From here one frame in, one frame out per period: without the drain the backlog would stay.
    std::vector<int16_t> played, f(kFrameSamples);
    for (int period = 0; period < 3 * c.drain_after + 10; ++period) {
      b.Push(Frame(next++));
      ASSERT_TRUE(b.Pop(f));
      played.push_back(f[0]);
    }
    // Back at the target (the frame of this period is already out) and still in order.
    EXPECT_EQ(b.size(), c.target - 1);
    EXPECT_GT(b.dropped_drained(), 0u);
    for (size_t i = 1; i < played.size(); ++i) EXPECT_LT(played[i - 1], played[i]);
    // What plays is only the target's depth behind what was last captured.
    EXPECT_EQ(next - 1 - played.back(), static_cast<int>(c.target) - 1);
  }
}

TEST(FrameBuffer, AShortBurstAboveTheTargetIsNotDrained) {
  FrameBuffer b(8, 1, 5);
  std::vector<int16_t> f(kFrameSamples);
  for (int round = 0; round < 10; ++round) {
    b.Push(Frame(1));
    b.Push(Frame(2));  // one early frame, taken on the next period
    ASSERT_TRUE(b.Pop(f));
    ASSERT_TRUE(b.Pop(f));
  }
  EXPECT_EQ(b.dropped_drained(), 0u);
}

TEST(FrameBuffer, OneWriterAndOneReaderOnTwoThreadsLoseNothingBelowCapacity) {
  FrameBuffer b(64, 64);
  std::thread writer([&] {
    for (int16_t i = 0; i < 64; ++i) b.Push(Frame(i));
  });
  std::vector<int16_t> got, f(kFrameSamples);
  while (got.size() < 64) {
    if (b.Pop(f)) {
      got.push_back(f[0]);
      // Every sample of a frame belongs to that frame: no torn frames.
      ASSERT_EQ(f[kFrameSamples - 1], f[0]);
    }
  }
  writer.join();
  for (int16_t i = 0; i < 64; ++i) EXPECT_EQ(got[i], i);
}

TEST(FrameBuffer, BadSizesAreRefused) {
  EXPECT_THROW(FrameBuffer(0, 0), std::invalid_argument);
  EXPECT_THROW(FrameBuffer(2, 3), std::invalid_argument);
  EXPECT_THROW(FrameBuffer(2, 0), std::invalid_argument);
}

}  // namespace
