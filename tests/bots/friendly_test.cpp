// A friendly game of real bot processes, entered through the home screen's lobby box: its owner
// creates the lobby (scenario, name, password), three players find it by its name in the lobby list
// and join it with the password, the owner names one of them moderator from the owner's box and
// starts the game once every seat is taken; two gods press the lobby's row once it is full and are
// taken once it is under way. The game reaches a win and every seated client is back home.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/bots/bot_stack.h"

namespace {

using testsupport::Bot;
using testsupport::BotSpec;
using testsupport::BotStack;

TEST(BotFriendlyGame, AnOwnerThreePlayersAModeratorAndTwoGodsPlayToAWin) {
  testsupport::BotStackOptions options;
  options.time_scale = 10;
  BotStack stack(options);
  const std::string lobby = "لابی دوستانه ربات ها";
  auto make = [&](const std::string& role, const std::string& name, uint32_t seed) {
    BotSpec spec;
    spec.name = name;
    spec.seed = seed;
    spec.extra_args = {"--friendly", role, "--lobby-name", lobby, "--lobby-password", "رمز۱۲۳"};
    return std::make_unique<Bot>(stack, spec);
  };
  std::vector<std::unique_ptr<Bot>> seated, gods;
  seated.push_back(make("owner", "میزبان", 1));
  for (int i = 0; i < 3; ++i) seated.push_back(make("player", "بازیکن " + std::to_string(i + 1), 2 + i));
  for (int i = 0; i < 2; ++i) gods.push_back(make("god", "گرداننده " + std::to_string(i + 1), 10 + i));

  ASSERT_TRUE(testsupport::WaitForBots(seated, [](Bot& b) { return !b.running(); }, 240));
  Bot& owner = *seated[0];
  EXPECT_TRUE(owner.Says("[bot] home: friendly lobby \"" + lobby + "\" created")) << owner.output();
  for (size_t i = 1; i < seated.size(); ++i)
    EXPECT_TRUE(seated[i]->Says("[bot] home: the lobby's password accepted")) << seated[i]->output();
  EXPECT_TRUE(owner.Says("[bot] table: moderator named")) << owner.output();
  EXPECT_TRUE(owner.Says("[bot] table: game started")) << owner.output();
  std::set<std::string> results;
  for (auto& b : seated) {
    SCOPED_TRACE(b->spec().name + ":\n" + b->output());
    EXPECT_EQ(b->exit_code(), 0);
    std::string over = b->LastLine("game over: ");
    EXPECT_NE(over.find(", back home"), std::string::npos);
    results.insert(over.substr(0, over.find(',')));
  }
  EXPECT_EQ(results.size(), 1u);
  for (auto& g : gods) {
    SCOPED_TRACE(g->spec().name + ":\n" + g->output());
    EXPECT_TRUE(g->Says("[bot] watching: a god of room "));
  }
}

}  // namespace
