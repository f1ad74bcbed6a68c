// The two big scenarios played to a win by real bot processes on a real stack: "بازپرس" (12 seats:
// the Nostra's side choice, the Sherlock's sixth sense) and "شب های مافیا" (13 seats: the Bomber's
// code, the Keeper's question and the code guess, the Zodiak's letter). The bots answer every form the
// room opens through its own widgets; a form answered shows in the bots' output, and the server's
// refusals of those answers are counted against the game.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/bots/bot_stack.h"

namespace {

using testsupport::Bot;
using testsupport::BotSpec;
using testsupport::BotStack;
using testsupport::BotStackOptions;

const std::set<std::string> kWins = {"whites_won", "darks_won", "independent_won"};

struct ScenarioGame {
  ScenarioGame(int game, int seats, uint32_t first_seed, double time_scale, uint32_t deal_seed)
      : stack(Options(time_scale, deal_seed)) {
    for (int i = 0; i < seats; ++i) {
      BotSpec spec;
      spec.name = "ربات " + std::to_string(i + 1);
      spec.seed = first_seed + static_cast<uint32_t>(i);
      spec.game = game;
      spec.timeout = 240;
      // At this time scale a frame is seconds of game time: more frames keep the looks within a step.
      spec.extra_args = {"--frame-rate", "60"};
      bots.push_back(std::make_unique<Bot>(stack, spec));
    }
  }
  // A seeded deal, so the roles whose forms are checked get to play them.
  static BotStackOptions Options(double time_scale, uint32_t deal_seed) {
    BotStackOptions o;
    o.time_scale = time_scale;
    o.server_args = {"--game-seed", std::to_string(deal_seed)};
    return o;
  }
  // Plays to the end and checks one result shared by every bot, each back home.
  std::string PlayToTheEnd(double seconds) {
    EXPECT_TRUE(testsupport::WaitForBots(bots, [](Bot& b) { return !b.running(); }, seconds)) << "the game ended";
    std::set<std::string> results;
    for (auto& b : bots) {
      SCOPED_TRACE(b->spec().name + ":\n" + b->output());
      EXPECT_EQ(b->exit_code(), 0) << "the client's log, last lines:\n" << b->LogTail(60);
      std::string over = b->LastLine("game over: ");
      EXPECT_NE(over.find(", back home"), std::string::npos) << "back on the home screen after the game";
      results.insert(over.substr(0, over.find(',')));
    }
    EXPECT_EQ(results.size(), 1u) << "one table, one result";
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "the server's log:\n" << stack.server().Log();
    return results.empty() ? std::string() : *results.begin();
  }
  // The bots' lines "[bot] table: <what>" that start with `what`.
  int Pressed(const std::string& what) const {
    int n = 0;
    for (auto& b : bots) {
      std::string out = b->output();
      const std::string head = "[bot] table: " + what;
      for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) ++n;
    }
    return n;
  }
  std::string AllOutput() const {
    std::string all;
    for (auto& b : bots) all += "---- " + b->spec().name + "\n" + b->output();
    return all;
  }

  BotStack stack;
  std::vector<std::unique_ptr<Bot>> bots;
};

TEST(BotScenarios, TheInquisitorScenarioWithTheNostraAndTheSherlockPlaysToAWin) {
  ScenarioGame g(3, 12, 300, 80, 3);
  std::string result = g.PlayToTheEnd(290);
  EXPECT_TRUE(kWins.count(result)) << result;
  EXPECT_GT(g.Pressed("nostra plays with the"), 0) << "the Nostra chose a side\n" << g.AllOutput();
  EXPECT_GT(g.Pressed("six sense guesses "), 0) << "the Sherlock guessed a role\n" << g.AllOutput();
}

TEST(BotScenarios, TheMafiaNightsScenarioWithTheBomberKeeperAndZodiakPlaysToAWin) {
  ScenarioGame g(4, 13, 400, 40, 4);
  std::string result = g.PlayToTheEnd(290);
  EXPECT_TRUE(kWins.count(result)) << result;
  EXPECT_GT(g.Pressed("bomb code "), 0) << "the Bomber planted a bomb with a code\n" << g.AllOutput();
  // The Zodiak picks between its shot and its letter each night it lives; how many nights it gets
  // depends on the day's votes. Once it took the letter, the letter's form was answered.
  if (g.Pressed("ability slot zodiakletter") > 0)
    EXPECT_GT(g.Pressed("letter sent"), 0) << "the Zodiak wrote to the town\n" << g.AllOutput();
  else
    RecordProperty("letter", "the Zodiak never took its letter");
  // A bomb whose day comes (the bombed seat alive at dawn, the game not over) is guessed at: the
  // server's trace of the seeded game shows that step.
  if (g.stack.server().Log().find(" step guess_code ") != std::string::npos)
    EXPECT_GT(g.Pressed("code guessed "), 0) << "the bomb's code was guessed\n" << g.AllOutput();
}

}  // namespace
