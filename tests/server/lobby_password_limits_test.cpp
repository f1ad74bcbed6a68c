// Wrong lobby passwords are counted per account and lobby over both calls that check one; past the
// limit even the right password is refused with a Persian message (never a 5xx), while other players
// and other lobbies are not affected.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

const char* kFourPlayers = "چهار نفره";

class LobbyPasswordLimitsTest : public ::testing::Test {
 protected:
  int64_t CreateLobby(const Account& owner, const std::string& password) {
    General created = ParseOk(server.PostForm(
        "api/lobbies/create-friendly", {{"game", kFourPlayers}, {"name", "لابی قفل"}, {"password", password}},
        owner.token));
    return (*created.data->games)[0].id;
  }
  testsupport::HttpResult Check(const Account& a, int64_t lobby, const std::string& password) {
    return server.PostForm("api/lobbies/check/password/" + std::to_string(lobby), {{"password", password}}, a.token);
  }
  testsupport::HttpResult Join(const Account& a, int64_t lobby, const std::string& password) {
    return server.PostForm("api/lobbies/join-friendly/" + std::to_string(lobby), {{"password", password}}, a.token);
  }
  static bool IsLimit(const testsupport::HttpResult& r) {
    return r.status < 500 && RefusalText(r).find("بیش از حد مجاز") != std::string::npos;
  }
  GameServer server;
};

TEST_F(LobbyPasswordLimitsTest, WrongTriesOverBothCallsEndInARefusal) {
  Account owner = server.SignIn("میزبان");
  Account guesser = server.SignIn("حدس زن");
  Account friend_of_owner = server.SignIn("دوست");
  int64_t lobby = CreateLobby(owner, "4821");
  int64_t other_lobby = CreateLobby(friend_of_owner, "1111");
  // The default ten wrong tries, split over the check and the join.
  for (const char* guess : {"0000", "0001", "0002", "0003", "0004", "0005"})
    EXPECT_FALSE(IsLimit(Check(guesser, lobby, guess)));
  for (const char* guess : {"0006", "0007", "0008", "0009"}) {
    auto r = Join(guesser, lobby, guess);
    EXPECT_EQ(r.status, 403);
    EXPECT_FALSE(IsLimit(r));
  }
  auto checked = Check(guesser, lobby, "4821");
  EXPECT_EQ(checked.status, 200);
  EXPECT_TRUE(IsLimit(checked)) << checked.body;
  auto joined = Join(guesser, lobby, "4821");
  EXPECT_EQ(joined.status, 429);
  EXPECT_TRUE(IsLimit(joined)) << joined.body;
  // Another player with the right password, and the guesser on another lobby, go on as before.
  ParseOk(Check(friend_of_owner, lobby, "4821"));
  ParseOk(Check(guesser, other_lobby, "1111"));
}

TEST_F(LobbyPasswordLimitsTest, RightPasswordsCostNothingAndParallelGuessesStayBounded) {
  Account owner = server.SignIn("میزبان");
  Account player = server.SignIn("بازیکن");
  int64_t lobby = CreateLobby(owner, "7777");
  for (int i = 0; i < 12; ++i) ParseOk(Check(player, lobby, "7777"));

  Account guesser = server.SignIn("پرشتاب");
  std::atomic<int> wrong_answers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        auto r = Check(guesser, lobby, std::to_string(1000 + t * 10 + i));
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        std::string message = body.is_object() && body["error"].is_object() ? body["error"].value("message", "") : "";
        if (message.find("بیش از حد مجاز") == std::string::npos) ++wrong_answers;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong_answers.load(), 10);
}

}  // namespace
}  // namespace servertest
