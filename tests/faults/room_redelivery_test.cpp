// A broker delivers at least once: after a reconnection a step the room already runs can arrive
// again, byte for byte. The room applies it once (one telemetry report, one prologue); a new step
// with its own checksum is applied as usual, and the same step text sent again later is still a
// redelivery.
#include <gtest/gtest.h>

#include "tests/room/phase_room.h"

namespace roomtest {
namespace {

namespace keys = foundation::keys;

class RoomRedelivery : public PhaseRoom {
 protected:
  size_t Telemetry() {
    size_t n = 0;
    for (auto& r : server.requests())
      if (r.path.rfind("/api/lobbies/telemetry/", 0) == 0) ++n;
    return n;
  }
  void SendAgain(const testsupport::ScriptStep& step) {
    ASSERT_TRUE(publisher.Send(step, "41"));
    Flush();
    Settle(5);
  }
};

TEST_F(RoomRedelivery, AStepDeliveredTwiceIsAppliedOnce) {
  Seated();
  auto talking = testsupport::MakeStep("talking", 30, "", "روز معارفه");
  talking.states["speakerID"] = 3;
  talking.states["checksum"] = "first-talk";
  ASSERT_TRUE(publisher.Send(talking, "41"));
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kChecksum) == "first-talk"; }));
  Settle(5);
  const size_t once = Telemetry();
  ASSERT_GE(once, 1u) << "an applied step reports itself";
  // The voter's mark stands in for what the step's prologue clears.
  store.SetInt(keys::kVotesFor, 5);
  SendAgain(talking);
  EXPECT_EQ(Telemetry(), once) << "the redelivered step ran its prologue again";
  EXPECT_EQ(store.GetInt(keys::kVotesFor), 5);

  auto next = talking;
  next.states["speakerID"] = 4;
  next.states["checksum"] = "second-talk";
  ASSERT_TRUE(publisher.Send(next, "41"));
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kChecksum) == "second-talk"; }));
  Settle(5);
  EXPECT_EQ(Telemetry(), once + 1) << "a new step is applied";
  EXPECT_EQ(store.GetInt(keys::kSpeakerID), 4);
  EXPECT_EQ(store.GetInt(keys::kVotesFor), 0);
}

}  // namespace
}  // namespace roomtest
