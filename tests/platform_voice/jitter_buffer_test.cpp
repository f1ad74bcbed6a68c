// The jitter buffer on its own, packet by packet (each Get is one 20 ms playback frame, no clock):
// order by sequence, the bound and what a full buffer drops, late packets, losses, and the drain back
// to the target after a stall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/voice/jitter_buffer.h"

namespace {

using voice::JitterBuffer;
using voice::JitterOptions;

// Packets carry their own sequence number as text; a Get that plays nothing gives "-".
std::string Play(JitterBuffer& jb) {
  auto p = jb.Get();
  return p ? std::string(p->data) : std::string("-");
}

void Put(JitterBuffer& jb, uint64_t seq, bool last = false) { jb.Put(std::to_string(seq), seq, last); }

std::vector<std::string> PlayN(JitterBuffer& jb, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Play(jb));
  return out;
}

using V = std::vector<std::string>;

TEST(JitterBuffer, SwappedPacketsPlayInSequenceOrder) {
  JitterBuffer jb;
  Put(jb, 12);
  Put(jb, 10);
  Put(jb, 14);
  EXPECT_EQ(PlayN(jb, 4), (V{"10", "12", "14", "-"}));
}

TEST(JitterBuffer, ALostPacketIsConcealedOnceAndPlaybackMovesOn) {
  JitterBuffer jb;
  Put(jb, 0);
  Put(jb, 4);  // 2 never comes
  Put(jb, 6);
  EXPECT_EQ(PlayN(jb, 4), (V{"0", "-", "4", "6"}));
  EXPECT_EQ(jb.dropped_late(), 0u);
}

TEST(JitterBuffer, APacketStillMissingWaitsAFrameAndALatePacketAfterASkipIsDropped) {
  JitterBuffer jb;
  Put(jb, 0);
  EXPECT_EQ(Play(jb), "0");
  // Nothing there: wait instead of skipping, so the late packet still plays.
  EXPECT_EQ(Play(jb), "-");
  Put(jb, 2);
  EXPECT_EQ(Play(jb), "2");
  // 4 lost, 6 here: 4's turn passes; when 4 turns up after all it is thrown away.
  Put(jb, 6);
  EXPECT_EQ(Play(jb), "-");
  Put(jb, 4);
  EXPECT_EQ(jb.dropped_late(), 1u);
  EXPECT_EQ(PlayN(jb, 2), (V{"6", "-"}));
}

TEST(JitterBuffer, AFullBufferDropsItsOldestPacket) {
  JitterBuffer jb(JitterOptions{4, 1, 100, 2});
  for (uint64_t s = 0; s <= 10; s += 2) Put(jb, s);  // six packets into four places
  EXPECT_EQ(jb.buffered(), 4);
  EXPECT_EQ(jb.dropped_full(), 2u);
  EXPECT_EQ(PlayN(jb, 5), (V{"4", "6", "8", "10", "-"}));
  // A packet older than all that a full buffer holds is the one dropped.
  JitterBuffer full(JitterOptions{4, 1, 100, 2});
  for (uint64_t s = 20; s <= 26; s += 2) Put(full, s);
  Put(full, 12);
  EXPECT_EQ(full.dropped_full(), 1u);
  EXPECT_EQ(PlayN(full, 1), (V{"20"}));
}

TEST(JitterBuffer, AfterAStallTheBacklogDrainsBackToTheTarget) {
  struct Case {
    size_t target;
    int drain_after;
  };
  for (const Case c : {Case{1, 5}, Case{2, 10}}) {
    SCOPED_TRACE(testing::Message() << "target " << c.target);
    JitterBuffer jb(JitterOptions{6, c.target, c.drain_after, 2});
    uint64_t seq = 0;
    for (size_t i = 0; i < c.target; ++i, seq += 2) Put(jb, seq);
    // A stall: five packets arrive at once.
    for (int i = 0; i < 5; ++i, seq += 2) Put(jb, seq);
    // Then one in, one out every frame; the delay the stall left must not stay.
    std::string last;
    for (int frame = 0; frame < 3 * c.drain_after; ++frame, seq += 2) {
      Put(jb, seq);
      last = Play(jb);
      ASSERT_NE(last, "-");
    }
    EXPECT_EQ(jb.buffered(), static_cast<int>(c.target) - 1);
    EXPECT_EQ(std::stoull(last), seq - 2 - 2 * (c.target - 1));
    EXPECT_GT(jb.dropped_drained(), 0u);
  }
}

TEST(JitterBuffer, ResetStartsAfreshAndDuplicatesAndOversizedPacketsAreIgnored) {
  JitterBuffer jb;
  Put(jb, 100);
  Put(jb, 100);
  EXPECT_EQ(jb.buffered(), 1);
  jb.Put(std::string(5000, 'x'), 102, false);
  EXPECT_EQ(jb.buffered(), 1);
  EXPECT_EQ(Play(jb), "100");
  jb.Reset();
  Put(jb, 4);  // a sender that started over: not "late"
  EXPECT_EQ(Play(jb), "4");
  EXPECT_EQ(jb.dropped_late(), 0u);
  Put(jb, 6, true);
  auto p = jb.Get();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->last);
}

}  // namespace
