// Malformed requests: injection texts, odd path segments, wrong types, oversized bodies. Each gets a
// refusal with a message in the answer envelope and changes nothing.
#include <gtest/gtest.h>

#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

// The server is declared before the player because the constructor signs the player in on it, and
// members are initialised in declaration order.
class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest() : player(server.SignIn("آزمونگر")) {}
  GameServer server;
  Account player;
};

// The paths mix text after a number, encoded slashes, a null byte, a line break, a text direction
// mark, negative and oversized numbers, and unknown endpoints. Even "0001" is refused, though it
// would read as 1.
TEST_F(BadInputTest, OddPathSegmentsAreRefusedWithAMessage) {
  const char* paths[] = {
      "api/games/scenario/1%20OR%201=1",    "api/games/scenario/1;DROP%20TABLE%20scenarios",
      "api/games/scenario/1%2F2",           "api/games/scenario/%00",
      "api/games/scenario/-1",              "api/games/scenario/0001",
      "api/games/scenario/99999999999",     "api/roles/details/%D8%B3%D9%84%D8%A7%D9%85",
      "api/roles/games/'%20OR%20'1'='1",    "api/lobbies/join/abc",
      "api/lobbies/join/1%2F..%2F2",        "api/lobbies/checkme/room-x'--",
      "api/lobbies/list/..%2F..%2Fetc",     "api/lobbies/start/%E2%80%AE",
      "api/auth/promo/'%20OR%20'1'='1",     "api/auth/get/1%20OR%201=1",
      "api/statistics/yearly",              "api/statistics/daily'--",
      "api/lobbies/action/room-00/vote",    "api/lobbies/next/%0A",
      "api/no/such/endpoint",               "api/games/scenario/delete/1%20OR%201=1",
  };
  for (const char* path : paths) {
    auto r = server.Get(path, player.token);
    // Checked first and fatally, so that the refusal text is looked for only when the status is
    // not zero.
    ASSERT_NE(r.status, 0) << path;
    EXPECT_FALSE(RefusalText(r).empty()) << path << ": " << r.body;
  }
  // This segment is nothing but digits, so a check for digits alone would accept it. It has to be
  // refused for its length or for not fitting a number.
  std::string long_segment(300, '7');
  EXPECT_FALSE(RefusalText(server.Get("api/roles/details/" + long_segment, player.token)).empty());
  // A GET to a POST-only path is refused the same way.
  EXPECT_FALSE(RefusalText(server.Get("api/auth/change-name", player.token)).empty());
}

TEST_F(BadInputTest, InjectionTextsAreStoredAsTextAndChangeNothingElse) {
  General before = ParseOk(server.Get("api/games/scenarios", player.token));
  std::string evil = "x'); DROP TABLE scenarios; --";
  General created = ParseOk(server.PostForm("api/games/", {{"game", evil}, {"players", "4"}}, player.token));
  // The name must come back character for character, neither escaped nor shortened.
  EXPECT_EQ(created.data->game->name, evil);
  General after = ParseOk(server.Get("api/games/scenarios", player.token));
  // Exactly one more game shows both that the list survived and that the text led to a single new
  // entry.
  EXPECT_EQ(after.data->games->size(), before.data->games->size() + 1);
  // Field injection where a number belongs is refused.
  for (const char* players : {"4; DROP TABLE accounts", "4 OR 1=1", "1e3", "٤٤٤"})
    EXPECT_FALSE(Parse(server.PostForm("api/games/", {{"game", "دیگر"}, {"players", players}}, player.token)).status)
        << players;
  EXPECT_FALSE(Parse(server.PostForm("api/lobbies/ready-state/1", {{"user_id", "1 OR 1=1"}}, player.token)).status);
  EXPECT_FALSE(Parse(server.PostForm("api/roles/add/" + std::to_string(created.data->game->id),
                                     {{"name", "Citizen' OR '1'='1"}}, player.token))
                   .status);
  // The player's own name is read last, to show that the refused requests left the account as it
  // was.
  EXPECT_EQ(ParseOk(server.Get("api/auth/view/1.0.0", player.token)).data->name, "آزمونگر");
}

// The account is read before and after a run of refused requests, and its name, gems and coins
// must match.
TEST_F(BadInputTest, OversizedAndMissingFieldsAreRefused) {
  General before = ParseOk(server.Get("api/auth/view/1.0.0", player.token));
  // Far beyond what any form holds.
  std::string huge(5 * 1024 * 1024, 'a');
  auto big = server.PostForm("api/auth/change-name", {{"Name", huge}}, player.token);
  ASSERT_NE(big.status, 0);
  EXPECT_FALSE(RefusalText(big).empty());
  // This body is of ordinary size, so here it is the length of the field itself that has to be
  // refused, not the size of the request.
  auto long_field = server.PostForm("api/auth/change-name", {{"Name", std::string(5000, 'b')}}, player.token);
  EXPECT_FALSE(RefusalText(long_field).empty());
  // Each endpoint gets an empty form, so a required field that is absent must lead to a message
  // and not to a default value.
  for (const char* path : {"api/auth/update", "api/auth/change-name", "api/games/", "api/lobbies/create-friendly",
                           "api/auth/add/lottery-credit", "api/auth/profile-update", "api/phone/verify"})
    EXPECT_FALSE(RefusalText(server.PostForm(path, {}, player.token)).empty()) << path;
  // The name and content type say JPEG, but the content is three letters, so the upload must be
  // judged by its bytes.
  EXPECT_FALSE(Parse(server.PostFile("api/auth/uploader", "photo", "x.jpg", "image/jpeg", "abc", player.token)).status);
  General after = ParseOk(server.Get("api/auth/view/1.0.0", player.token));
  EXPECT_EQ(after.data->name, before.data->name);
  // Gems and coins are compared as well because one of the empty forms went to the lottery credit
  // endpoint.
  EXPECT_EQ(after.data->gems, before.data->gems);
  EXPECT_EQ(after.data->coins, before.data->coins);
}

}  // namespace
}  // namespace servertest
