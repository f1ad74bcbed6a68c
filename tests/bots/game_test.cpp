// Whole games of real bot processes on a real stack (broker, voice server, game server at a high time
// scale): every bot plays through the controllers' buttons, the game reaches a win, and every client
// is back on the home screen. A bot killed mid-game and started again within the grace window returns
// to its seat; one that never returns does not keep the others from the end; a broker restart in the
// middle of the game is survived.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/bots/bot_stack.h"

namespace {

using testsupport::Bot;
using testsupport::BotSpec;
using testsupport::BotStack;
using testsupport::BotStackOptions;

const std::set<std::string> kWins = {"whites_won", "darks_won", "independent_won"};

struct Table {
  explicit Table(double time_scale) : stack(Options(time_scale)) {}
  static BotStackOptions Options(double time_scale) {
    BotStackOptions o;
    o.time_scale = time_scale;
    return o;
  }
  void Seat(int count, int game, uint32_t first_seed = 1, bool speak = false) {
    for (int i = 0; i < count; ++i) {
      BotSpec spec;
      spec.speak = speak;
      spec.name = "ربات " + std::to_string(bots.size() + 1);
      spec.seed = first_seed + static_cast<uint32_t>(i);
      spec.game = game;
      bots.push_back(std::make_unique<Bot>(stack, spec));
    }
  }
  // Every bot of the game has begun playing (its room has applied a step of the running game).
  bool AllPlaying() {
    for (auto& b : bots)
      if (!b->Says("[bot] table: ") && !b->Says("[bot] game over: ")) return false;
    return true;
  }
  bool AllEnded() {
    for (auto& b : bots)
      if (b->running()) return false;
    return true;
  }
  // The end step every bot reported; fails the test when they differ or one did not get there.
  std::string CommonResult(const std::vector<Bot*>& which) {
    std::set<std::string> results;
    for (Bot* b : which) {
      SCOPED_TRACE(b->spec().name + ":\n" + b->output());
      EXPECT_EQ(b->exit_code(), 0) << "the client's log, last lines:\n" << b->LogTail(60);
      std::string over = b->LastLine("game over: ");
      EXPECT_NE(over.find(", back home"), std::string::npos) << "back on the home screen after the game";
      results.insert(over.substr(0, over.find(',')));
    }
    EXPECT_EQ(results.size(), 1u) << "one table, one result";
    return results.empty() ? std::string() : *results.begin();
  }
  std::vector<Bot*> All() {
    std::vector<Bot*> out;
    for (auto& b : bots) out.push_back(b.get());
    return out;
  }

  BotStack stack;
  std::vector<std::unique_ptr<Bot>> bots;
};

TEST(BotGames, ThreeSeatRankedGameReachesAWinWithEveryoneBackHome) {
  Table t(10);
  t.Seat(3, 1, 1, /*speak=*/true);
  ASSERT_TRUE(testsupport::WaitFor([&] { return t.AllEnded(); }, 240));
  std::string result = t.CommonResult(t.All());
  EXPECT_TRUE(kWins.count(result)) << result;
  int presses = 0;
  for (auto& b : t.bots) {
    std::string out = b->output();
    for (size_t at = out.find("[bot] table: "); at != std::string::npos; at = out.find("[bot] table: ", at + 1)) ++presses;
  }
  EXPECT_GT(presses, 3) << "the bots played through the buttons";
  // What a speaker said on its turn reached the others through the voice server.
  int said = 0;
  double heard = 0;
  for (auto& b : t.bots) {
    std::string out = b->output();
    for (size_t at = out.find("table: says "); at != std::string::npos; at = out.find("table: says ", at + 1)) ++said;
    std::string over = b->LastLine("game over: ");
    auto at = over.find("heard ");
    if (at != std::string::npos) heard += std::atof(over.c_str() + at + 6);
  }
  EXPECT_GT(said, 0) << "a bot spoke on its turn";
  EXPECT_GT(heard, 0.5) << "and the table heard it";
}

TEST(BotGames, TenSeatRankedGameReachesAWinWithEveryoneBackHome) {
  Table t(40);
  t.Seat(10, 2);
  ASSERT_TRUE(testsupport::WaitFor([&] { return t.AllEnded(); }, 280));
  std::string result = t.CommonResult(t.All());
  EXPECT_TRUE(kWins.count(result)) << result;
}

TEST(BotGames, ABotKilledMidGameThatReturnsWithinTheGraceWindowPlaysOn) {
  Table t(4);
  t.Seat(3, 1, 20);
  ASSERT_TRUE(testsupport::WaitFor([&] { return t.AllPlaying(); }, 120));
  Bot& dropped = *t.bots[1];
  dropped.Kill();
  dropped.Start();
  ASSERT_TRUE(testsupport::WaitFor([&] { return t.AllEnded(); }, 240));
  EXPECT_TRUE(dropped.Says("[bot] sign-in: a stored player")) << dropped.output();
  EXPECT_TRUE(dropped.Says("[bot] home: an unfinished game is offered; going back to it")) << dropped.output();
  std::string result = t.CommonResult(t.All());
  EXPECT_TRUE(kWins.count(result)) << result;
}

TEST(BotGames, ABotThatNeverReturnsDoesNotKeepTheOthersFromTheEnd) {
  Table t(10);
  t.Seat(3, 1, 30);
  ASSERT_TRUE(testsupport::WaitFor([&] { return t.AllPlaying(); }, 120));
  t.bots[2]->Kill();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !t.bots[0]->running() && !t.bots[1]->running(); }, 240));
  std::string result = t.CommonResult({t.bots[0].get(), t.bots[1].get()});
  EXPECT_TRUE(kWins.count(result)) << result;
}

TEST(BotGames, ABrokerRestartMidGameIsSurvived) {
  Table t(10);
  t.Seat(3, 1, 40);
  ASSERT_TRUE(testsupport::WaitFor([&] { return t.AllPlaying(); }, 120));
  t.stack.broker().Restart();
  ASSERT_TRUE(testsupport::WaitFor([&] { return t.AllEnded(); }, 240));
  std::string result = t.CommonResult(t.All());
  EXPECT_TRUE(kWins.count(result)) << result;
  for (auto& b : t.bots) EXPECT_EQ(b->log().find("exception"), std::string::npos) << b->log();
}

}  // namespace
