// Bots fill a ranked room the way players do: each signs in with the code from the server's outbox,
// completes its profile, picks the quick three-seat game on the home screen and is seated, all in one
// room, with the voice service signed in. Bots given addresses of their own (as phones have) reach
// the voice server each from its own address.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/bots/bot_stack.h"

namespace {

using testsupport::Bot;
using testsupport::BotSpec;
using testsupport::BotStack;

TEST(BotEntry, ThreeBotsSignInAndFillTheQuickRankedRoom) {
  BotStack stack;
  std::vector<std::unique_ptr<Bot>> bots;
  for (int i = 0; i < 3; ++i) {
    BotSpec spec;
    spec.name = "ربات " + std::to_string(i + 1);
    spec.seed = static_cast<uint32_t>(i + 1);
    spec.until_game_over = false;
    bots.push_back(std::make_unique<Bot>(stack, spec));
  }
  ASSERT_TRUE(testsupport::WaitForBots(bots, [](Bot& b) { return !b.running(); }, 90));
  std::set<std::string> rooms;
  for (auto& b : bots) {
    SCOPED_TRACE(b->output());
    EXPECT_EQ(b->exit_code(), 0);
    EXPECT_TRUE(b->Says("[bot] sign-in: code accepted, a new account"));
    EXPECT_TRUE(b->Says("[bot] profile: " + b->spec().name));
    EXPECT_TRUE(b->Says("[bot] home: ranked game \"بازی سریع سه نفره\" picked"));
    EXPECT_TRUE(b->Says("[bot] home: voice ready (" + b->spec().name + ")"));
    std::string seated = b->LastLine("seated: ");
    ASSERT_FALSE(seated.empty());
    EXPECT_NE(seated.find(" of 3 in room "), std::string::npos) << seated;
    auto at = seated.find("room ");
    rooms.insert(seated.substr(at, seated.find(',', at) - at));
  }
  EXPECT_EQ(rooms.size(), 1u) << "all three in one room";
}

TEST(BotEntry, BotsWithAddressesOfTheirOwnReachTheVoiceServerEachFromItsOwn) {
  testsupport::BotStackOptions options;
  options.own_addresses = true;
  BotStack stack(options);
  std::vector<std::unique_ptr<Bot>> bots;
  for (int i = 0; i < 3; ++i) {
    BotSpec spec;
    spec.name = "ربات " + std::to_string(i + 1);
    spec.seed = static_cast<uint32_t>(i + 1);
    spec.until_game_over = false;
    bots.push_back(std::make_unique<Bot>(stack, spec));
  }
  ASSERT_TRUE(testsupport::WaitForBots(bots, [](Bot& b) { return !b.running(); }, 90));
  const std::string voice_log = stack.voice().Log();
  std::set<std::string> addresses;
  for (auto& b : bots) {
    SCOPED_TRACE(b->output());
    EXPECT_EQ(b->exit_code(), 0);
    EXPECT_TRUE(b->Says("[bot] seated: "));
    ASSERT_EQ(b->address().rfind("127.10.", 0), 0u) << b->address();
    addresses.insert(b->address());
    EXPECT_NE(voice_log.find("New connection: " + b->address() + ":"), std::string::npos) << voice_log;
  }
  EXPECT_EQ(addresses.size(), 3u);
}

}  // namespace
