// The voice server killed and started again: until the gate holds it again nobody gets in, then the
// gate signs players in, keeps the room's channel for its members only and brings the night server
// back. Its secret, and no password of the night server, appears in any log.
#include <gtest/gtest.h>

#include "tests/voice_gate/gate_support.h"

namespace gatetest {
namespace {

using servertest::ParseOk;

TEST(VoiceGateRestartTest, AfterTheVoiceServerRestartsTheGateHoldsItAgain) {
  GatedStack stack;
  Account owner = stack.game->SignIn("میزبان");
  Account outsider = stack.game->SignIn("بیگانه");
  ASSERT_TRUE(stack.WaitGate(owner));
  auto created = ParseOk(stack.game->PostForm("api/lobbies/create-friendly",
                                              {{"game", "چهار نفره"}, {"name", "لابی"}, {"password", ""}}, owner.token));
  int64_t lobby = (*created.data->games)[0].id;
  std::string channel =
      *ParseOk(stack.game->PostForm("api/lobbies/join-friendly/" + std::to_string(lobby), {{"password", ""}}, owner.token))
           .data->channel;
  {
    auto v = stack.Client(owner);
    ASSERT_TRUE(v->SignIn());
    ASSERT_TRUE(v->Join(channel));
  }

  stack.voice.Kill();
  stack.voice.Restart();
  ASSERT_TRUE(stack.WaitGate(owner)) << "the gate did not take the voice server back";
  auto v = stack.Client(owner);
  ASSERT_TRUE(v->SignIn());
  EXPECT_EQ(v->Me()->user_id, owner.id);
  EXPECT_TRUE(v->Join(channel));
  auto o = stack.Client(outsider);
  ASSERT_TRUE(o->SignIn());
  EXPECT_FALSE(o->Join(channel));
  auto bad = stack.Client("بیگانه", std::string(64, 'b'));
  EXPECT_FALSE(bad->SignIn());

  const std::string secret = testsupport::ReadFile(stack.voice.ice_secret_file()).substr(0, 48);
  ASSERT_EQ(secret.size(), 48u);
  EXPECT_EQ(stack.game->Log().find(secret), std::string::npos);
  // The night server (the second, the gate's) gets its SuperUser password before its first start, so the
  // voice server never makes one and writes it to its log. (The fixture leaves the first server's to it.)
  EXPECT_EQ(stack.voice.Log().find(" 2 => Password for 'SuperUser' set to"), std::string::npos);
}

TEST(VoiceGateRestartTest, WithTheGameServerGoneNobodyGetsIn) {
  GatedStack stack;
  Account player = stack.game->SignIn("بازیکن");
  ASSERT_TRUE(stack.WaitGate(player));
  auto before = stack.Client(player);
  ASSERT_TRUE(before->SignIn());
  stack.game->Kill();
  // The voice server's own check takes over: the player's known name without a stored password, or a
  // new name without the server password nobody knows.
  for (const std::string name : {player.name, std::string("تازه")}) {
    auto c = stack.Client(name, player.token);
    EXPECT_FALSE(c->SignIn()) << name;
    EXPECT_TRUE(c->reject_type()) << name;
  }
  // Back: the gate takes over again.
  stack.game->Start();
  EXPECT_TRUE(stack.WaitGate(player));
}

}  // namespace
}  // namespace gatetest
