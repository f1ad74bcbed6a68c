// The game server killed with SIGKILL in the middle of a ranked game. The game's state lives in the
// runner's memory only, so the restart cannot resume it: it closes the game, tells every seated
// client ("LobbyClosed", on which the client goes home) and gives the entry fee back. Accounts and
// coins survive, and the players are free for a new game.
#include <gtest/gtest.h>

#include "tests/server/game_support.h"

namespace servertest {
namespace {

constexpr int kThreeSeats = 1;

bool IsLobbyClosed(const Message& m) {
  return m.event == "activities" && m.general.data && m.general.data->state == "LobbyClosed";
}

TEST(GameServerKillTest, KilledMidGameClosesTheGameTellsEveryoneAndRefunds) {
  testsupport::GameServerOptions options;
  options.time_scale = 20;
  testsupport::GameServer server(options);
  Table table = SeatRanked(server, kThreeSeats, 3, 11, {}, false);
  ASSERT_EQ(table.players.size(), 3u);
  std::vector<int> coins_before;
  for (auto& p : table.players) coins_before.push_back(Coins(server, p->account()));
  AskStart(table);
  // A few steps in: the fee is taken and the game runs.
  for (auto& p : table.players)
    ASSERT_TRUE(p->WaitFor([](const Message& m) { return m.event == "states" && m.general.data &&
                                                         m.general.data->state == "started"; },
                           20));
  for (size_t i = 0; i < table.players.size(); ++i)
    EXPECT_EQ(Coins(server, table.players[i]->account()), coins_before[i] - 100);

  server.Kill();
  server.Start();

  for (auto& p : table.players) {
    EXPECT_TRUE(p->WaitFor(IsLobbyClosed, 20)) << "seat " << p->seat() << " was not told";
    EXPECT_FALSE(p->Result()) << "no win after the restart";
    EXPECT_EQ(ParseOk(p->Get("api/lobbies/checkme/" + table.channel)).data->response, "no");
  }
  for (size_t i = 0; i < table.players.size(); ++i) {
    const auto& a = table.players[i]->account();
    General me = ParseOk(server.Get("api/auth/view/1.0.0", a.token));
    EXPECT_EQ(me.data->id, a.id);
    EXPECT_EQ(me.data->coins, coins_before[i]) << "the fee of a game that did not finish is given back";
    auto history = ParseOk(server.Get("api/lobbies/histories", a.token)).data->history;
    EXPECT_TRUE(!history || history->empty()) << "no history row for a game that did not finish";
  }
  // A second restart neither closes nor refunds again.
  server.Kill();
  server.Start();
  for (size_t i = 0; i < table.players.size(); ++i)
    EXPECT_EQ(Coins(server, table.players[i]->account()), coins_before[i]);
  // The same players can sit down in a new room at once.
  for (auto& p : table.players) EXPECT_TRUE(ParseOk(p->Get("api/lobbies/join/1")).data->channel);
}

}  // namespace
}  // namespace servertest
