// A seeded game replays: the game server seeded with --game-seed and the bots with their seeds, seated
// in the same order, play the same game twice on two fresh stacks. The server's trace of the seeded
// game (every step it opened with its speaker, candidate and suspect, the seats out of the game at
// each, the win) is the same in both runs, and so is the result every bot saw.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bots/bot_stack.h"

namespace {

using testsupport::Bot;
using testsupport::BotSpec;
using testsupport::BotStack;
using testsupport::BotStackOptions;

// The server's trace of a seeded game: "step <name> speaker <seat> vote <seat> suspect <seat> out
// <seat>:<state>,..." for every step it opened, the win last.
std::vector<std::string> StepsOf(const std::string& server_log) {
  std::vector<std::string> steps;
  std::istringstream in(server_log);
  std::string line;
  while (std::getline(in, line)) {
    auto at = line.find(" step ");
    if (line.find("room ") == std::string::npos || at == std::string::npos) continue;
    steps.push_back(line.substr(at + 1));
  }
  return steps;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (auto& s : v) out += s + "\n";
  return out;
}

struct Game {
  std::vector<std::string> steps;
  std::vector<std::string> results;  // each bot's end step
};

// One game on a fresh stack: the bots enter one by one, so bot k takes seat k.
Game PlayOnce(uint32_t server_seed, uint32_t first_bot_seed) {
  BotStackOptions options;
  options.time_scale = 10;
  options.server_args = {"--game-seed", std::to_string(server_seed)};
  BotStack stack(options);
  std::vector<std::unique_ptr<Bot>> bots;
  for (int k = 0; k < 3; ++k) {
    BotSpec spec;
    spec.name = "ربات " + std::to_string(k + 1);
    spec.seed = first_bot_seed + static_cast<uint32_t>(k);
    spec.game = 1;
    bots.push_back(std::make_unique<Bot>(stack, spec));
    Bot& b = *bots.back();
    EXPECT_TRUE(testsupport::WaitFor([&] { return b.Says("[bot] seated: ") || !b.running(); }, 120)) << b.output();
    EXPECT_TRUE(b.Says("[bot] seated: seat " + std::to_string(k + 1) + " of 3")) << b.output();
  }
  EXPECT_TRUE(testsupport::WaitForBots(bots, [](Bot& b) { return !b.running(); }, 240));
  Game game;
  for (auto& b : bots) {
    EXPECT_EQ(b->exit_code(), 0) << b->output();
    std::string over = b->LastLine("game over: ");
    game.results.push_back(over.substr(0, over.find(',')));
  }
  game.steps = StepsOf(stack.server().Log());
  return game;
}

TEST(BotReplay, TheSameSeedsForTheServerAndTheBotsPlayTheSameGameTwice) {
  Game first = PlayOnce(7, 50);
  Game second = PlayOnce(7, 50);
  ASSERT_GT(first.steps.size(), 5u) << "a whole game was traced";
  EXPECT_NE(first.steps.back().find("_won "), std::string::npos) << first.steps.back();
  EXPECT_EQ(Joined(first.steps), Joined(second.steps)) << "the same steps, seats and deaths, and the same winner";
  EXPECT_EQ(first.results, second.results);
  EXPECT_EQ(first.results, std::vector<std::string>(3, first.results[0])) << "every seat saw the one result";
}

}  // namespace
