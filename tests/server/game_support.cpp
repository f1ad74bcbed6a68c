/*
 * Seats wire players for whole-game tests, waits for the game to end and reads back what they
 * received. SeatRanked fills a Table one player at a time, and PlayToEnd then waits on those same
 * players for a win step. A failed EXPECT here does not stop the test, so callers must check the
 * results themselves.
 */
#include "tests/server/game_support.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace servertest {

void AskStart(Table& table) {
  for (auto& p : table.players) EXPECT_EQ(p->RequestStart().status, 200);
}

Table SeatRanked(testsupport::GameServer& server, int kind, int count, uint64_t seed, wireplayer::Policy policy,
                 bool ask_start) {
  Table table;
  for (int i = 0; i < count; ++i) {
    // Seed 7 with three players gives 7000, 7001 and 7002, so no two share a seed.
    policy.seed = seed * 1000 + i;
    table.players.push_back(
        std::make_unique<WirePlayer>(server, server.SignIn("بازیکن " + std::to_string(i + 1)), policy));
  }
  for (auto& p : table.players) {
    auto joined = p->JoinRanked(kind);
    EXPECT_TRUE(joined) << "join refused";
    // A refused join returns a partial table: unsorted, with nobody asked to start.
    if (!joined) return table;
    if (table.channel.empty()) table.channel = *joined->data->channel;
    EXPECT_EQ(*joined->data->channel, table.channel);
    EXPECT_TRUE(p->Connect(table.channel));
  }
  // Every client asks once its role card was shown.
  if (ask_start) AskStart(table);
  std::sort(table.players.begin(), table.players.end(),
            [](const auto& a, const auto& b) { return a->seat() < b->seat(); });
  return table;
}

bool PlayToEnd(Table& table, double seconds) {
  bool all = true;
  for (auto& p : table.players) {
    auto won = p->WaitFor(
        [](const Message& m) {
          return m.event == "states" && m.general.data && m.general.data->state &&
                 (*m.general.data->state == "darks_won" || *m.general.data->state == "whites_won" ||
                  *m.general.data->state == "independent_won");
        },
        seconds);
    // The wait comes before the &&, so every player gets its own time limit even after one has
    // failed.
    all = all && won.has_value();
  }
  // The players' own bookkeeping follows the message on their worker threads.
  for (int i = 0; i < 200 && all; ++i) {
    // Polls for about two seconds at least (200 times 10 ms); running out leaves the result true.
    bool done = true;
    for (auto& p : table.players) done = done && p->finished();
    if (done) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return all;
}

int Coins(testsupport::GameServer& server, const testsupport::Account& account) {
  General g = ParseOk(server.Get("api/auth/view/1.0.0", account.token));
  // An answer without data gives -1, distinct from a balance of 0.
  return g.data ? g.data->coins : -1;
}

std::vector<Message> StepsOf(const WirePlayer& player) {
  std::vector<Message> out;
  for (auto& m : player.Messages())
    if (m.event == "states") out.push_back(m);
  return out;
}

}  // namespace servertest
