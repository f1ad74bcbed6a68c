// The broker restarted in the middle of a ranked game: the server's queue holds the room's events
// until it is back, the players' connections come back with their subscriptions, and every player
// still gets every step, the same steps as the others, in order, through to the win.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "tests/server/game_support.h"

namespace servertest {
namespace {

constexpr int kThreeSeats = 1;

TEST(BrokerRestartTest, EveryStepReachesEveryPlayerInOrderThroughARestart) {
  testsupport::GameServerOptions options;
  options.time_scale = 40;
  testsupport::GameServer server(options);
  Table table = SeatRanked(server, kThreeSeats, 3, 23);
  ASSERT_EQ(table.players.size(), 3u);
  for (auto& p : table.players)
    ASSERT_TRUE(p->WaitFor([](const Message& m) { return m.event == "states" && m.general.data &&
                                                         m.general.data->state == "started"; },
                           20));
  // Down long enough for several steps to fall due while no one can be reached.
  size_t before = StepsOf(*table.players[0]).size();
  server.broker().Kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  server.broker().Start();
  ASSERT_TRUE(PlayToEnd(table, 60)) << "the game did not reach a win after the broker restart";

  // Steps as the first player saw them, in order; every other player saw the same ones.
  std::vector<std::string> reference;
  for (size_t i = 0; i < table.players.size(); ++i) {
    std::vector<std::string> names;
    std::set<std::string> checksums;
    std::string previous;
    for (auto& s : StepsOf(*table.players[i])) {
      // At least once: a message the broker took before it died may come again, as it was; the
      // client applies it once (RoomRedelivery). Anything else repeated is a fault.
      if (s.payload == previous) continue;
      previous = s.payload;
      EXPECT_TRUE(checksums.insert(s.checksum).second) << "seat " << i << " got a step twice: " << s.payload;
      names.push_back(s.general.data->state.value_or("") + "#" + s.general.data->current_round.value_or(""));
    }
    if (i == 0)
      reference = names;
    else
      EXPECT_EQ(names, reference) << "seat " << i << " missed or reordered steps";
  }
  EXPECT_GE(reference.size(), before + 3) << "steps after the restart";
}

}  // namespace
}  // namespace servertest
