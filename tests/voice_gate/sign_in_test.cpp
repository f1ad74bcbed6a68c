// Who the gated voice server lets in: only a signed-in account, under its own name and id; nobody
// makes channels, and nobody is heard outside a room's channel.
#include <gtest/gtest.h>

#include "tests/voice_gate/gate_support.h"

namespace gatetest {
namespace {

TEST(VoiceGateSignInTest, OnlyAccountsWithALiveTokenGetIn) {
  GatedStack stack;
  Account player = stack.game->SignIn("بازیکن اول");
  Account other = stack.game->SignIn("بازیکن دوم");
  ASSERT_TRUE(stack.WaitGate(player));

  struct Case {
    const char* what;
    std::string name, password;
  };
  const std::string unknown_token(64, 'a');
  std::string upper = player.token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case refused[] = {
      {"no password", "بیگانه", ""},
      {"a token nobody holds", "بیگانه", unknown_token},
      {"a token in another form", player.name, upper},
      {"a token cut short", player.name, player.token.substr(0, 63)},
      {"the server's own administrator", "SuperUser", ""},
      {"the administrator with a player's token", "SuperUser", player.token + "x"},
  };
  for (const auto& c : refused) {
    auto client = stack.Client(c.name, c.password);
    EXPECT_FALSE(client->SignIn()) << c.what;
    EXPECT_EQ(client->reject_type(), kWrongUserPassword) << c.what;
  }
  // A player's token also refuses a citizen on the night server (nobody there is in a dark team).
  auto night = stack.Client(player, /*night=*/true);
  EXPECT_FALSE(night->SignIn());
  EXPECT_EQ(night->reject_type(), kWrongUserPassword);

  // The token admits, under the account's own id and profile name whatever name is sent.
  auto in = stack.Client("بازیکن دوم", player.token);
  ASSERT_TRUE(in->SignIn());
  ASSERT_TRUE(in->Me());
  EXPECT_EQ(in->Me()->user_id, player.id);
  EXPECT_EQ(in->Me()->name, player.name);
  auto second = stack.Client(other);
  ASSERT_TRUE(second->SignIn());
  ASSERT_TRUE(second->Me());
  EXPECT_EQ(second->Me()->user_id, other.id);
  EXPECT_EQ(second->Me()->name, other.name);
}

TEST(VoiceGateSignInTest, NobodyMakesChannelsOrIsHeardInTheRoot) {
  GatedStack stack;
  Account a = stack.game->SignIn("بازیکن اول");
  Account b = stack.game->SignIn("بازیکن دوم");
  ASSERT_TRUE(stack.WaitGate(a));
  auto ca = stack.Client(a);
  auto cb = stack.Client(b);
  ASSERT_TRUE(ca->SignIn());
  ASSERT_TRUE(cb->SignIn());

  ca->AskNewChannel("اتاق من", /*temporary=*/true);
  ca->AskNewChannel("اتاق دائمی", /*temporary=*/false);
  ca->PumpUntil([&] { return ca->permission_denials() >= 2; }, 5);
  EXPECT_EQ(ca->permission_denials(), 2);
  cb->Pump(0.3);
  EXPECT_FALSE(cb->ChannelId("اتاق من"));
  EXPECT_FALSE(cb->ChannelId("اتاق دائمی"));

  // Both sit in the root, suppressed: what one sends reaches nobody.
  ASSERT_TRUE(cb->Me());
  EXPECT_TRUE(cb->Me()->suppress);
  ca->Talk(10);
  cb->Pump(0.5);
  EXPECT_EQ(cb->VoiceFrom(), 0);
}

}  // namespace
}  // namespace gatetest
