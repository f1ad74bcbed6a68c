// Friendly lobbies: a protected lobby run by its owner, watched by a god, with a moderator and ready
// states, up to the start; what each member may see once roles are dealt; closing.
#include <gtest/gtest.h>

#include <set>

#include "platform/realtime/topics.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

const char* kFourPlayers = "چهار نفره";  // a seeded scenario of the administrators

class FriendlyTest : public ::testing::Test {
 protected:
  int64_t CreateLobby(const Account& owner, const std::string& password) {
    General created = ParseOk(server.PostForm(
        "api/lobbies/create-friendly", {{"game", kFourPlayers}, {"name", "لابی دوستانه"}, {"password", password}},
        owner.token));
    EXPECT_TRUE(created.data->games && !created.data->games->empty());
    return (*created.data->games)[0].id;
  }
  testsupport::HttpResult JoinFriendly(const Account& a, int64_t lobby, const std::string& password) {
    return server.PostForm("api/lobbies/join-friendly/" + std::to_string(lobby), {{"password", password}}, a.token);
  }
  bool WaitActivity(Listener& l, const std::string& channel, const Account& a, const std::string& state,
                    const std::string& connection = "") {
    return l
        .WaitFor([&](const Received& r) {
          if (!IsEvent(channel, a, "activities")(r)) return false;
          auto g = Models::Response::ParseGeneral(r.payload);
          return g.data && g.data->state == state && (connection.empty() || g.data->connection == connection);
        })
        .has_value();
  }

  GameServer server;
};

TEST_F(FriendlyTest, ProtectedLobbyWithGodAndModeratorReachesPlaying) {
  Account owner = server.SignIn("میزبان");
  Account p[3] = {server.SignIn("نفر یک"), server.SignIn("نفر دو"), server.SignIn("نفر سه")};
  Account god = server.SignIn("گرداننده");
  int64_t lobby = CreateLobby(owner, "رمز۱۲۳");

  General list = ParseOk(server.Get("api/lobbies/list-friendly", p[0].token));
  ASSERT_TRUE(list.data->games);
  const Models::Response::Games* row = nullptr;
  for (const auto& g : *list.data->games)
    if (g.id == lobby) row = &g;
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->password.has_value());
  EXPECT_EQ(row->password->find("pbkdf2"), std::string::npos) << "the hash must not leave the server";
  EXPECT_EQ(row->count, 0);
  EXPECT_EQ(row->minimum, 4);
  EXPECT_EQ(row->owner, "میزبان");
  EXPECT_EQ(row->owner_id, owner.id);
  EXPECT_EQ(row->game, kFourPlayers);
  EXPECT_EQ(row->gods_count, 0);

  // The password check and the join both refuse a wrong password with a message.
  auto wrong = server.PostForm("api/lobbies/check/password/" + std::to_string(lobby), {{"password", "نه"}}, p[0].token);
  EXPECT_FALSE(RefusalText(wrong).empty());
  ParseOk(server.PostForm("api/lobbies/check/password/" + std::to_string(lobby), {{"password", "رمز۱۲۳"}}, p[0].token));
  auto refused = JoinFriendly(p[0], lobby, "نه");
  EXPECT_NE(refused.status, 200);
  EXPECT_FALSE(RefusalText(refused).empty());

  // The owner needs no password for the own lobby.
  General owner_in = ParseOk(JoinFriendly(owner, lobby, ""));
  std::string channel = *owner_in.data->channel;
  EXPECT_EQ(owner_in.data->current_state, "created");
  EXPECT_EQ(owner_in.data->minimum_players, 4);
  Listener owner_link(server, owner), p0_link(server, p[0]);
  owner_link.Subscribe(realtime::topics::ServerToClientFilter(channel, owner.connection()));
  p0_link.Subscribe(realtime::topics::ServerToClientFilter(channel, p[0].connection()));

  for (const auto& a : p) ParseOk(JoinFriendly(a, lobby, "رمز۱۲۳"));
  // The table is full: nobody else sits down while the lobby waits.
  EXPECT_EQ(JoinFriendly(god, lobby, "رمز۱۲۳").status, 409);

  // The owner makes p[1] a moderator.
  General made = ParseOk(server.Get("api/lobbies/action/" + channel + "/changeadmin/0/" + p[1].connection(), owner.token));
  EXPECT_EQ(made.data->response, "changeadmin");
  EXPECT_TRUE(WaitActivity(p0_link, channel, p[0], "MakeAdmin", p[1].connection()));
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/list/" + channel, p[1].token)).data->is_moderator, 1);
  // Only the owner names moderators.
  EXPECT_FALSE(Parse(server.Get("api/lobbies/action/" + channel + "/changeadmin/1/" + p[2].connection(), p[0].token)).status);

  // Ready states: only for oneself.
  EXPECT_FALSE(RefusalText(server.PostForm("api/lobbies/ready-state/" + std::to_string(lobby),
                                           {{"user_id", p[2].connection()}}, p[0].token))
                   .empty());
  EXPECT_EQ(ParseOk(server.PostForm("api/lobbies/ready-state/" + std::to_string(lobby),
                                    {{"user_id", p[0].connection()}}, p[0].token))
                .data->response,
            "Ready");
  EXPECT_TRUE(WaitActivity(owner_link, channel, owner, "Ready", p[0].connection()));

  // Only the owner starts.
  EXPECT_NE(Parse(server.Get("api/lobbies/start/" + channel, p[0].token)).data.value_or(Models::Response::Data{}).response,
            std::optional<std::string>("ok"));
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/start/" + channel, owner.token)).data->response, "ok");
  EXPECT_TRUE(WaitActivity(p0_link, channel, p[0], "Start"));

  // The running game takes a game master, who sees every role.
  General god_in = ParseOk(JoinFriendly(god, lobby, "رمز۱۲۳"));
  EXPECT_EQ(god_in.data->is_god, 1);
  EXPECT_EQ(god_in.data->god1, god.id);
  EXPECT_EQ(god_in.data->current_state, "playing");
  ASSERT_TRUE(god_in.data->gods);
  EXPECT_EQ(god_in.data->gods->size(), 1u);
  EXPECT_EQ(god_in.data->players->size(), 4u);
  EXPECT_FALSE(RefusalText(JoinFriendly(server.SignIn("بی رمز"), lobby, "غلط")).empty()) << "the password still holds";

  // After the start a player's roster names its own role only; the god's names every role.
  General mine = ParseOk(server.Get("api/lobbies/list/" + channel, p[0].token));
  EXPECT_EQ(mine.data->current_state, "playing");
  int roles_seen = 0;
  for (const auto& entry : *mine.data->players) roles_seen += entry.role_name ? 1 : 0;
  EXPECT_EQ(roles_seen, 1);
  ASSERT_TRUE(mine.data->role_id);
  General watched = ParseOk(server.Get("api/lobbies/list/" + channel, god.token));
  std::multiset<std::string> roles;
  for (const auto& entry : *watched.data->players) roles.insert(entry.role_name.value_or("?"));
  EXPECT_EQ(roles, (std::multiset<std::string>{"Mafia", "Doctor", "Detective", "Citizen"}));
  auto pushed = p0_link.WaitFor([&](const Received& r) {
    if (!IsEvent(channel, p[0], "connected")(r)) return false;
    auto g = Models::Response::ParseGeneral(r.payload);
    return g.data && g.data->current_state == "playing";
  });
  ASSERT_TRUE(pushed);
  General pushed_roster = Models::Response::ParseGeneral(pushed->payload);
  EXPECT_EQ(pushed_roster.data->role_id, mine.data->role_id);
  for (const auto& entry : *pushed_roster.data->players) {
    if (entry.connection != p[0].connection()) {
      EXPECT_FALSE(entry.role_name.has_value()) << pushed->payload;
    }
  }

  // Two game masters at most; then the owner closes the lobby and everyone hears.
  EXPECT_EQ(ParseOk(JoinFriendly(server.SignIn("گرداننده دوم"), lobby, "رمز۱۲۳")).data->is_god, 1);
  EXPECT_EQ(JoinFriendly(server.SignIn("دیر رسیده"), lobby, "رمز۱۲۳").status, 409);
  EXPECT_FALSE(Parse(server.PostForm("api/lobbies/close-friendly/" + std::to_string(lobby),
                                     {{"user_id", p[0].connection()}}, p[0].token))
                   .status);
  ParseOk(server.PostForm("api/lobbies/close-friendly/" + std::to_string(lobby), {{"user_id", owner.connection()}},
                          owner.token));
  EXPECT_TRUE(WaitActivity(p0_link, channel, p[0], "LobbyClosed"));
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/checkme/" + channel, p[0].token)).data->response, "no");
}

TEST_F(FriendlyTest, OpenLobbyWithoutPasswordExileAndUnfinishedGames) {
  Account owner = server.SignIn("صاحب لابی"), guest = server.SignIn("مهمان");
  int64_t lobby = CreateLobby(owner, "");
  General list = ParseOk(server.Get("api/lobbies/list-friendly", guest.token));
  for (const auto& g : *list.data->games) {
    if (g.id == lobby) {
      EXPECT_FALSE(g.password.has_value());
    }
  }
  // One open lobby per owner.
  EXPECT_FALSE(Parse(server.PostForm("api/lobbies/create-friendly",
                                     {{"game", kFourPlayers}, {"name", "دومی"}, {"password", ""}}, owner.token))
                   .status);
  std::string channel = *ParseOk(JoinFriendly(owner, lobby, "")).data->channel;
  ParseOk(JoinFriendly(guest, lobby, "whatever"));
  Listener guest_link(server, guest);
  guest_link.Subscribe(realtime::topics::ServerToClientFilter(channel, guest.connection()));
  // Not full: the start is refused.
  EXPECT_FALSE(Parse(server.Get("api/lobbies/start/" + channel, owner.token)).status);
  // The owner exiles the guest, who is told to go.
  ParseOk(server.Get("api/lobbies/action/" + channel + "/exile/0/" + guest.connection(), owner.token));
  EXPECT_TRUE(WaitActivity(guest_link, channel, guest, "Back", guest.connection()));
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/checkme/" + channel, guest.token)).data->response, "no");
  // In-game requests wait for the game runner.
  EXPECT_FALSE(RefusalText(server.Get("api/lobbies/next/" + channel + "/abc", owner.token)).empty());

  // The owner's waiting lobby is offered back on the home screen and can be abandoned for free.
  General open = ParseOk(server.Get("api/lobbies/has-open", owner.token));
  ASSERT_TRUE(open.data->games);
  EXPECT_EQ((*open.data->games)[0].id, lobby);
  EXPECT_TRUE((*open.data->games)[0].is_friendly);
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/close-open", owner.token)).data->response, "left");
  EXPECT_FALSE(ParseOk(server.Get("api/lobbies/has-open", owner.token)).data->games.has_value());
}

TEST_F(FriendlyTest, AnUnfinishedRankedGameSendsTheJoinBack) {
  Account a = server.SignIn("اولی"), b = server.SignIn("دومی"), c = server.SignIn("سومی"), owner = server.SignIn("مالک");
  std::string channel;
  for (const auto& x : {a, b, c}) channel = *ParseOk(server.Get("api/lobbies/join/1", x.token)).data->channel;
  for (const auto& x : {a, b, c}) ParseOk(server.Get("api/lobbies/start/" + channel, x.token));
  int64_t lobby = CreateLobby(owner, "");
  General back = Parse(JoinFriendly(a, lobby, ""));
  ASSERT_TRUE(back.data);
  EXPECT_EQ(back.data->response, "back");
  // Abandoning the running game costs 100 coins and frees the player.
  int coins = ParseOk(server.Get("api/auth/view/1.0.0", a.token)).data->coins;
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/close-open", a.token)).data->response, "deleted");
  EXPECT_EQ(ParseOk(server.Get("api/auth/view/1.0.0", a.token)).data->coins, coins - 100);
  ParseOk(JoinFriendly(a, lobby, ""));
}

}  // namespace
}  // namespace servertest
