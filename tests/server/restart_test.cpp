// A server killed without warning keeps every account, scenario and waiting lobby; a game that was
// running ends cleanly with "LobbyClosed".
#include <gtest/gtest.h>

#include "platform/realtime/topics.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

// Stores one thing of each kind, brings a game into play, restarts the server and then reads
// everything back. The ids are kept from before the restart, so the later checks look for the very
// same records and not for similar new ones.
TEST(RestartTest, KilledServerKeepsDataAndClosesRunningGames) {
  GameServer server;
  Account owner = server.SignIn("ماندگار");
  General scenario = ParseOk(server.PostForm("api/games/", {{"game", "سناریوی من"}, {"players", "6"}}, owner.token));
  int scenario_id = scenario.data->game->id;
  ParseOk(server.PostForm("api/roles/add/" + std::to_string(scenario_id), {{"name", "Doctor"}}, owner.token));
  General lobby = ParseOk(server.PostForm("api/lobbies/create-friendly",
                                          {{"game", "کلاسیک"}, {"name", "لابی ماندگار"}, {"password", "abc"}},
                                          owner.token));
  int lobby_id = (*lobby.data->games)[0].id;

  Account players[3] = {server.SignIn("یک نفر"), server.SignIn("دو نفر"), server.SignIn("سه نفر")};
  std::string channel;
  // This kind has three seats, so the three players fill one room and each join returns the same
  // channel; keeping the last one is enough.
  for (const auto& p : players) channel = *ParseOk(server.Get("api/lobbies/join/1", p.token)).data->channel;
  // A game starts only when every seat has asked. Without all three calls the room would still be
  // waiting at the restart, and there would be no running game to close.
  for (const auto& p : players) ParseOk(server.Get("api/lobbies/start/" + channel, p.token));
  // Subscribed before the restart and waited on after it, so the closing message has to reach a
  // client that was there when the game broke off.
  Listener link(server, players[0]);
  link.Subscribe(realtime::topics::ServerToClientFilter(channel, players[0].connection()));

  server.Restart();

  // The token from before the restart is used again, so sign-ins must survive as well as the
  // account.
  General me = ParseOk(server.Get("api/auth/view/1.0.0", owner.token));
  EXPECT_EQ(me.data->id, owner.id);
  EXPECT_EQ(me.data->name, "ماندگار");
  General mine = ParseOk(server.Get("api/games/scenario/" + std::to_string(scenario_id), owner.token));
  ASSERT_TRUE(mine.data->game && mine.data->game->roles);
  EXPECT_EQ(mine.data->game->roles->size(), 1u);
  bool listed = false;
  General friendly = ParseOk(server.Get("api/lobbies/list-friendly", owner.token));
  // Counts only if the same lobby is listed and still marked as having a password.
  for (const auto& g : *friendly.data->games)
    listed = listed || (g.id == lobby_id && g.password.has_value());
  EXPECT_TRUE(listed) << server.Get("api/lobbies/list-friendly", owner.token).body;
  // The password survived as its hash.
  EXPECT_TRUE(Parse(server.PostForm("api/lobbies/check/password/" + std::to_string(lobby_id), {{"password", "abc"}},
                                    players[1].token))
                  .status);

  // Other activities may arrive on this topic first, so the wait goes on until the state says that
  // the lobby was closed.
  auto closed = link.WaitFor([&](const Received& r) {
    if (!IsEvent(channel, players[0], "activities")(r)) return false;
    auto g = Models::Response::ParseGeneral(r.payload);
    return g.data && g.data->state == "LobbyClosed";
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/checkme/" + channel, players[0].token)).data->response, "no");
  // The players are free for a new game, and new accounts keep counting up.
  ParseOk(server.Get("api/lobbies/join/1", players[0].token));
  // A counter that began again after the restart would give an id no higher than the earlier ones.
  EXPECT_GT(server.SignIn("تازه").id, players[2].id);
}

// Runs the server over HTTPS with a certificate authority file that it provides itself. An
// ordinary request must work both before and after a restart.
TEST(TlsTest, ServesHttpsWithItsOwnAuthority) {
  testsupport::GameServerOptions options;
  options.tls = true;
  GameServer server(options);
  ASSERT_FALSE(server.ca_file().empty());
  EXPECT_EQ(server.base().rfind("https://", 0), 0u);
  Account a = server.SignIn("امن");
  EXPECT_EQ(ParseOk(server.Get("api/auth/view/1.0.0", a.token)).data->id, a.id);
  // The second start reuses the certificate it made.
  std::string ca = testsupport::ReadFile(server.ca_file());
  server.Restart();
  // Clients that were given the first authority file must be able to go on using it, so its
  // content has to stay the same byte for byte.
  EXPECT_EQ(testsupport::ReadFile(server.ca_file()), ca);
  EXPECT_TRUE(Parse(server.Get("api/games", a.token)).status);
}

}  // namespace
}  // namespace servertest
