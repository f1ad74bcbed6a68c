// Limits on the sign-in calls: a number's wrong tries count across all its codes, a number gets a
// bounded number of codes per window, and an address a bounded number of sign-in calls. Each refusal
// is a Persian message in a normal answer, and a refused request leaves nothing behind.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include <sstream>
#include <thread>

#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::GameServer;
using testsupport::GameServerOptions;
using testsupport::HttpResult;

GameServerOptions WithFlags(std::vector<std::string> flags) {
  GameServerOptions options;
  options.extra_args = std::move(flags);
  return options;
}

HttpResult Register(GameServer& server, const std::string& phone) {
  return server.PostForm("api/phone/register/1.0.0", {{"phone_number", phone}, {"os", "Linux"}});
}
HttpResult Verify(GameServer& server, const std::string& phone, const std::string& code) {
  return server.PostForm("api/phone/verify", {{"phone_number", phone}, {"token", code}, {"app", "mafia-desktop"}});
}
std::string OtherCode(const std::string& code) { return code == "0000" ? "0001" : "0000"; }

int CodesSentTo(const GameServer& server, const std::string& phone) {
  std::istringstream in(testsupport::ReadFile(server.outbox_path()));
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("\"" + phone + "\"") != std::string::npos) ++count;
  return count;
}

// A refusal a player can read: a normal answer (never 5xx), status false, a Persian message.
void ExpectLimitRefusal(const HttpResult& result) {
  EXPECT_EQ(result.status, 200) << result.body;
  std::string text = RefusalText(result);
  EXPECT_NE(text.find("بیش از حد مجاز"), std::string::npos) << text;
}

TEST(SignInLimits, WrongTriesCountAcrossNewCodes) {
  // The defaults: five codes and ten wrong tries per number and hour.
  GameServer server;
  std::string phone = GameServer::NewPhone();
  int wrong = 0;
  // Four guesses per code, then a new code: the owner of a fresh code would be back to five tries.
  while (wrong < 10) {
    ParseOk(Register(server, phone));
    std::string code = server.LastCode(phone);
    for (int i = 0; i < 4 && wrong < 10; ++i, ++wrong)
      EXPECT_FALSE(Parse(Verify(server, phone, OtherCode(code))).status);
  }
  ParseOk(Register(server, phone));
  std::string code = server.LastCode(phone);
  // Even the right code is refused now: otherwise the guessing would simply go on.
  ExpectLimitRefusal(Verify(server, phone, code));
  // Another number is not affected.
  std::string other = GameServer::NewPhone();
  ParseOk(Register(server, other));
  ParseOk(Verify(server, other, server.LastCode(other)));
}

TEST(SignInLimits, RightCodeDoesNotUseATry) {
  GameServer server(WithFlags({"--tries-per-number", "2"}));
  std::string phone = GameServer::NewPhone();
  for (int round = 0; round < 3; ++round) {
    ParseOk(Register(server, phone));
    ParseOk(Verify(server, phone, server.LastCode(phone)));
  }
}

TEST(SignInLimits, CodesPerNumberAreBoundedAndRefusedCodesAreNotSent) {
  GameServer server(WithFlags({"--codes-per-number", "3", "--sign-in-window", "1"}));
  std::string phone = GameServer::NewPhone();
  for (int i = 0; i < 3; ++i) ParseOk(Register(server, phone));
  std::string third = server.LastCode(phone);
  ExpectLimitRefusal(Register(server, phone));
  EXPECT_EQ(CodesSentTo(server, phone), 3) << "a refused request sends no text message";
  // The refused request did not replace the code the player holds.
  ParseOk(Verify(server, phone, third));
  // A new window gives new codes (the window here is one second long).
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ParseOk(Register(server, phone));
  EXPECT_EQ(CodesSentTo(server, phone), 4);
}

TEST(SignInLimits, AnAddressHasABoundedNumberOfSignInCalls) {
  GameServer server(WithFlags({"--sign-ins-per-address", "6"}));
  std::string phone = GameServer::NewPhone();
  ParseOk(Register(server, phone));
  for (int i = 0; i < 5; ++i) ParseOk(Register(server, GameServer::NewPhone()));
  // Both sign-in calls count, with any number.
  ExpectLimitRefusal(Register(server, GameServer::NewPhone()));
  ExpectLimitRefusal(Verify(server, phone, server.LastCode(phone)));
  // A client cannot pose as another address: without a trusted proxy the header is not believed.
  httplib::Client client(server.base().substr(0, server.base().size() - 1));
  httplib::Headers headers = {{"X-Real-IP", "203.0.113.7"}, {"X-Forwarded-For", "203.0.113.7"}};
  auto spoofed = client.Post("/api/phone/register/1.0.0", headers,
                             httplib::Params{{"phone_number", GameServer::NewPhone()}});
  ASSERT_TRUE(spoofed);
  ExpectLimitRefusal({spoofed->status, spoofed->body});
  // Other endpoints are not limited by it.
  EXPECT_EQ(server.Get("api/games", "").status, 200);
}

TEST(SignInLimits, ParallelGuessesCannotPassTheLimit) {
  GameServer server(WithFlags({"--codes-per-number", "1000", "--tries-per-number", "10"}));
  std::string phone = GameServer::NewPhone();
  std::atomic<int> wrong_answers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        Register(server, phone);
        std::string code = server.LastCode(phone);
        auto body = nlohmann::json::parse(Verify(server, phone, OtherCode(code)).body, nullptr, false);
        std::string message = body.is_object() ? body["error"].value("message", "") : "";
        if (message.find("بیش از حد مجاز") == std::string::npos) ++wrong_answers;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(wrong_answers.load(), 10) << "every guess past the limit is refused as such";
  ParseOk(Register(server, phone));
  ExpectLimitRefusal(Verify(server, phone, server.LastCode(phone)));
}

}  // namespace
}  // namespace servertest
