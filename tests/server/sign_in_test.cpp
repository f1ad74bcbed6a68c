// Sign-in through the real endpoints: the code travels only through the SMS outbox, a wrong code
// counts against a small number of attempts, the token is the account's broker login, and every
// other endpoint refuses a missing or dead token.
#include <gtest/gtest.h>

#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::GameServer;

// GoogleTest builds a new fixture for each test, so each one gets its own server, and codes, spent
// attempts and accounts don't carry over to the next.
class SignInTest : public ::testing::Test {
 protected:
  testsupport::HttpResult Register(const std::string& phone) {
    return server.PostForm("api/phone/register/1.0.0", {{"phone_number", phone}, {"os", "Linux"}, {"market", "desktop"}});
  }
  testsupport::HttpResult Verify(const std::string& phone, const std::string& code,
                                 const std::string& app = "mafia-desktop") {
    return server.PostForm("api/phone/verify", {{"phone_number", phone}, {"token", code}, {"app", app}});
  }
  // Gives a well-formed code that can't be the right one: "0000", or "0001" when the right one is
  // "0000".
  static std::string OtherCode(const std::string& code) { return code == "0000" ? "0001" : "0000"; }

  GameServer server;
};

TEST_F(SignInTest, CodeGoesToTheOutboxOnlyAndSignsIn) {
  std::string phone = GameServer::NewPhone();
  auto registered = Register(phone);
  General answer = ParseOk(registered);
  ASSERT_TRUE(answer.data->response);
  std::string code = server.LastCode(phone);
  // The length is asserted first: an empty code would be found at position 0 of any body, and the
  // next check would then fail for the wrong reason.
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(registered.body.find(code), std::string::npos) << "the code must not be in the answer";

  auto verified = Verify(phone, code);
  General v = ParseOk(verified);
  ASSERT_TRUE(v.data->token);
  EXPECT_GE(v.data->token->size(), 64u);
  EXPECT_GT(v.data->id, 100000);
  EXPECT_FALSE(v.data->registered) << "a new number has no completed profile yet";
  EXPECT_EQ(v.data->coins, 1000);
  ASSERT_TRUE(v.data->promo);
  ASSERT_TRUE(v.data->new_profile);
  EXPECT_EQ(*v.data->new_profile, "");

  // The same code does not work twice.
  EXPECT_FALSE(Parse(Verify(phone, code)).status);
  // The token is never written to the log.
  EXPECT_EQ(server.Log().find(*v.data->token), std::string::npos);

  // A second sign-in of the completed account reports it as registered, and ends the old token.
  std::string old_token = *v.data->token;
  // Completes the profile under the old token. This is what should flip `registered`, false above,
  // to true at the next sign-in, while the id stays the same.
  ParseOk(server.PostForm("api/auth/update",
                          {{"name", "مهسا"}, {"birthdate", "1380"}, {"gender", "female"},
                           {"avatar", server.base() + "static/avatars/avatar-2.png"}},
                          old_token));
  ParseOk(Register(phone));
  // This sign-in replaces the token. The two views below ask for the same path, so only the token
  // can explain why one is refused and the other answered.
  General again = ParseOk(Verify(phone, server.LastCode(phone)));
  EXPECT_TRUE(again.data->registered);
  EXPECT_EQ(again.data->id, v.data->id);
  EXPECT_FALSE(Parse(server.Get("api/auth/view/1.0.0", old_token)).status);
  EXPECT_TRUE(Parse(server.Get("api/auth/view/1.0.0", *again.data->token)).status);
}

TEST_F(SignInTest, WrongCodesRunOutTheAttempts) {
  std::string phone = GameServer::NewPhone();
  ParseOk(Register(phone));
  std::string code = server.LastCode(phone);
  // The loop makes four of the five tries; the next one is checked apart because it ends the code.
  // OtherCode keeps each guess wrong.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(RefusalText(Verify(phone, OtherCode(code))).empty());
  // The fifth wrong try ends the code: even the right one is refused now.
  EXPECT_FALSE(Parse(Verify(phone, OtherCode(code))).status);
  EXPECT_FALSE(Parse(Verify(phone, code)).status);
  // A new code works again.
  ParseOk(Register(phone));
  ParseOk(Verify(phone, server.LastCode(phone)));
}

TEST_F(SignInTest, RefusesBadNumbersCodesAndApps) {
  struct Case {
    std::string phone, code, app;
  };
  std::string phone = GameServer::NewPhone();
  ParseOk(Register(phone));
  // The real code has two uses: it leaves the wrong app and the wrong number as the sole faults in
  // the last two cases, and it must still sign in at the end.
  std::string code = server.LastCode(phone);
  // One digit short, one too many, a wrong first digit, letters inside, empty, and quoted SQL
  // text. Each must bring a message, not just a false status.
  for (const auto& bad_phone : {"0912123456", "091212345678", "19121234567", "0912abc4567", "", "' OR 1=1 --"})
    EXPECT_FALSE(RefusalText(Register(bad_phone)).empty()) << bad_phone;
  // Four of the five cases name the registered number. Five wrong tries end a code, so even if all
  // four counted, the sign-in below would still work; a further case on this number could change
  // that.
  for (const Case& c : {Case{phone, "12", "mafia-desktop"}, Case{phone, "12345", "mafia-desktop"},
                        Case{phone, "abcd", "mafia-desktop"}, Case{phone, code, "some-other-app"},
                        Case{GameServer::NewPhone(), code, "mafia-desktop"}})
    EXPECT_FALSE(RefusalText(Verify(c.phone, c.code, c.app)).empty()) << c.phone << " " << c.code << " " << c.app;
  // None of those cost the real code an attempt it needs.
  ParseOk(Verify(phone, code));
}

TEST(SignInExpiry, ExpiredCodeIsRefused) {
  // At this time scale a code lives 0.18 s.
  testsupport::GameServerOptions options;
  // The scale divides durations: 0.18 s here stands for 180 s at scale 1 (180 / 1000). The 400 ms
  // sleep below is more than twice that.
  options.time_scale = 1000;
  GameServer server(options);
  std::string phone = GameServer::NewPhone();
  ParseOk(server.PostForm("api/phone/register/1.0.0", {{"phone_number", phone}}));
  std::string code = server.LastCode(phone);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(RefusalText(server.PostForm("api/phone/verify",
                                           {{"phone_number", phone}, {"token", code}, {"app", "mafia-desktop"}}))
                   .empty());
}

TEST_F(SignInTest, TokenIsTheBrokerLogin) {
  auto account = server.SignIn("رضا");
  Listener good(server, account);
  EXPECT_TRUE(good.connected());
  testsupport::Account wrong = account;
  // Has the least length the sign-in test accepts for a token, 64 characters, but was never
  // issued.
  wrong.token = std::string(64, 'a');
  Listener bad(server, wrong);
  EXPECT_FALSE(bad.connected());
  // Another account's token is no login for this one.
  auto other = server.SignIn("سارا");
  testsupport::Account borrowed = account;
  // A genuine token, but joined to the first account's id: the login must tie the two together,
  // not just accept a valid token.
  borrowed.token = other.token;
  Listener impostor(server, borrowed);
  EXPECT_FALSE(impostor.connected());
  // The broker was told nothing: it checks the signature, so signing in costs it nothing per account.
  std::string broker_accounts = testsupport::ReadFile(server.broker().data_dir() + "/dynamic-security.json");
  // With an empty file the search below would pass without proving anything, since no id is found
  // in an empty string.
  ASSERT_FALSE(broker_accounts.empty());
  EXPECT_EQ(broker_accounts.find(account.connection()), std::string::npos);
}

TEST_F(SignInTest, EveryEndpointRefusesAMissingOrDeadToken) {
  struct Endpoint {
    bool post;
    std::string path;
  };
  // `post` chooses the call made below. A new endpoint that needs a sign-in has to be added here
  // by hand; nothing collects the paths from the server.
  const Endpoint endpoints[] = {
      {false, "api/auth/view/1.0.0"},       {true, "api/auth/update"},
      {true, "api/auth/profile-update"},    {false, "api/auth/get/100001"},
      {true, "api/auth/change-name"},       {false, "api/auth/promo/ABCDEFGH"},
      {false, "api/auth/check-lottery"},    {true, "api/auth/add/lottery-credit"},
      {false, "api/games"},                 {false, "api/games/scenarios"},
      {true, "api/games/"},                 {false, "api/games/scenario/1"},
      {false, "api/games/scenario/delete/1"}, {true, "api/games/cards/1"},
      {false, "api/games/details/1"},       {false, "api/roles"},
      {false, "api/roles/unique"},          {true, "api/roles/add/1"},
      {true, "api/roles/remove/1"},         {false, "api/roles/details/1"},
      {false, "api/roles/games/1"},         {false, "api/roles/sixsense/games/1"},
      {false, "api/roles/sherlocksixsense/games/1"}, {false, "api/lobbies/has-open"},
      {false, "api/lobbies/close-open"},    {false, "api/lobbies/list-friendly"},
      {true, "api/lobbies/create-friendly"}, {true, "api/lobbies/check/password/1"},
      {false, "api/lobbies/join/1"},        {true, "api/lobbies/join-friendly/1"},
      {false, "api/lobbies/checkme/room-00"}, {false, "api/lobbies/leave"},
      {false, "api/lobbies/list/room-00"},  {false, "api/lobbies/action/room-00/vote/0/1"},
      {false, "api/lobbies/cleaner/room-00/vote"}, {false, "api/lobbies/cards/room-00/x/0/1"},
      {false, "api/lobbies/next/room-00/abc"}, {false, "api/lobbies/telemetry/room-00/0"},
      {false, "api/lobbies/pause/room-00/abc"}, {false, "api/lobbies/start/room-00"},
      {true, "api/lobbies/ready-state/1"},  {true, "api/lobbies/close-friendly/1"},
      {false, "api/lobbies/histories"},     {false, "api/statistics/daily"},
  };
  // No token, one of 64 characters that belongs to nobody, and one of the wrong form. Every path
  // is tried with each of the three.
  for (const std::string& token : {std::string(""), std::string(64, 'f'), std::string("not a token")}) {
    for (const auto& e : endpoints) {
      auto result = e.post ? server.PostForm(e.path, {{"name", "x"}}, token) : server.Get(e.path, token);
      ASSERT_NE(result.status, 0) << e.path;
      General g = Parse(result);
      EXPECT_FALSE(g.status) << e.path << " with token '" << token << "'";
      ASSERT_TRUE(g.error && g.error->message) << e.path << ": " << result.body;
      EXPECT_FALSE(g.error->message->empty());
    }
  }
}

}  // namespace
}  // namespace servertest
