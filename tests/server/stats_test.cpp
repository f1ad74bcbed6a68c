// Past games and leaderboards. Until the game runner records games, the results are written into
// the stopped server's database, as the runner will write them.
#include <gtest/gtest.h>

#include "server/database.h"
#include "server/timefmt.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

// Three players give three cases: a wins most today, b wins most over the month through older
// games, and c has no record. Rows and counters are written directly while the server is down,
// then read back through its endpoints.
TEST(StatsTest, HistoryAndLeaderboardsReadWhatWasPlayed) {
  GameServer server;
  Account a = server.SignIn("قهرمان"), b = server.SignIn("دوم جدول"), c = server.SignIn("بی برد");
  // The rows below name lobby 1, and the history answer is expected to carry that lobby's game.
  for (const auto& x : {a, b, c}) ParseOk(server.Get("api/lobbies/join/1", x.token));
  General empty = ParseOk(server.Get("api/lobbies/histories", a.token));
  ASSERT_TRUE(empty.data->history);
  EXPECT_TRUE(empty.data->history->empty());

  // The server is stopped before the file is opened, and the inner block closes the database
  // before Start runs.
  server.Kill();
  {
    server::Database db(server.data_dir() + "/mafia.db");
    auto record = [&](const Account& who, const char* state, const std::string& when) {
      server::Statement(db,
                        "INSERT INTO history (lobby_id, account_id, role_id, role_name, side, seat, state, finished_at) "
                        "VALUES (1, ?, 17, 'Godfather', 'dark', 0, ?, ?)")
          .Bind(1, who.id)
          .Bind(2, state)
          .Bind(3, when)
          .Run();
    };
    // Ten days (10 * 86400 = 864000 s) should put b's two old wins outside the daily board but
    // inside the monthly one.
    std::string now = server::NowIso(), old = server::IsoTime(std::time(nullptr) - 10 * 86400);
    record(a, "won", now);
    record(a, "won", now);
    record(a, "lost", now);
    record(b, "won", now);
    record(b, "won", old);
    record(b, "won", old);
    // The inserts touch history alone, so the account counters are set by hand to agree with it: a
    // won 2 of 3, b 3 of 3.
    server::Statement(db, "UPDATE accounts SET wins = 2, plays = 3 WHERE id = ?").Bind(1, a.id).Run();
    server::Statement(db, "UPDATE accounts SET wins = 3, plays = 3 WHERE id = ?").Bind(1, b.id).Run();
  }
  server.Start();

  General history = ParseOk(server.Get("api/lobbies/histories", a.token));
  ASSERT_EQ(history.data->history->size(), 3u);
  const auto& first = (*history.data->history)[0];
  EXPECT_EQ(first.state, "won");
  EXPECT_EQ(first.role, 17);
  EXPECT_EQ(first.role_name, "Godfather");
  ASSERT_TRUE(first.lobbies);
  EXPECT_EQ(first.lobbies->game_id, 2) << "the scenario of the three-seat kind";

  General daily = ParseOk(server.Get("api/statistics/daily", b.token));
  EXPECT_EQ(daily.data->name, "دوم جدول");
  EXPECT_EQ(daily.data->wins, 1);
  ASSERT_TRUE(daily.data->avatar);
  // Only a (2) and b (1) won today; c has no rows and is absent.
  ASSERT_EQ(daily.data->players->size(), 2u);
  EXPECT_EQ((*daily.data->players)[0].name, "قهرمان");
  EXPECT_EQ((*daily.data->players)[0].won_count, 2);
  EXPECT_EQ((*daily.data->players)[1].won_count, 1);
  General monthly = ParseOk(server.Get("api/statistics/monthly", b.token));
  // b leads now: 1 win today plus 2 old ones make 3, against 2 for a.
  EXPECT_EQ((*monthly.data->players)[0].name, "دوم جدول");
  EXPECT_EQ((*monthly.data->players)[0].won_count, 3);
  General total = ParseOk(server.Get("api/statistics/total", c.token));
  EXPECT_EQ((*total.data->players)[0].won_count, 3);
  EXPECT_EQ(total.data->players->size(), 3u) << "every completed profile is on the total board";
  EXPECT_EQ(total.data->wins, 0);
  EXPECT_TRUE(ParseOk(server.Get("api/statistics/weekly", c.token)).data->players);
  EXPECT_FALSE(Parse(server.Get("api/statistics/yearly", c.token)).status);
  // The card shows the counters too.
  General card = ParseOk(server.Get("api/auth/get/" + a.connection(), c.token));
  EXPECT_EQ(card.data->plays, 3);
  // 2 wins in 3 plays make 66.67 percent; a missing value becomes 0 and fails.
  EXPECT_NEAR(card.data->win_percent.value_or(0), 66.67f, 0.01f);
}

}  // namespace
}  // namespace servertest
