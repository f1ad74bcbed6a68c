// The room against the real local stack: mafia-server with its broker, accounts signed in through the
// real endpoints. Entry, the roster pushes of players arriving, and the membership check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "platform/realtime/mqtt_client.h"
#include "tests/room/room_fixture.h"
#include "tests/support/server/game_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

// Plays the room against a running game server, with accounts signed in through its endpoints. The
// room acts for the account me, while the other accounts join by plain HTTP calls, so their
// arrival reaches the room through the server's roster pushes. Tests first wait until the room has
// joined and subscribed, then let others in, and wait again for names, steps or panels to change.
// A second fixture builds on this one for lobbies that already have players when the host enters.
class RoomOnStack : public RoomTest {
 protected:
  RoomOnStack() {
    // Members are built before this body runs, so the server is up and the account signed in
    // although both are declared further down.
    UseStack(game, me);
  }
  // The scene is ended here because members are destroyed after TearDown: the room closes while
  // its server is still running.
  void TearDown() override { EndScene(); }
  // Used as a waiting condition: a name on a seat label is the visible sign that a roster with
  // that player has arrived.
  bool NameShown(LoadingRoom& r, const std::string& name) {
    for (auto* label : r.playersName)
      if (label->text == name) return true;
    return false;
  }

  // The server must be declared before the account, whose initialiser signs in through it.
  testsupport::GameServer game;
  testsupport::Account me = game.SignIn("من");
};

TEST_F(RoomOnStack, ARankedRoomFillsAsPlayersArriveAndLocksWhenFull) {
  store.SetInt(keys::kGameId, 1);  // the three-player kind
  LoadingRoom& r = Enter();
  // Both conditions matter. Joining alone is not enough, because a player let in before the
  // subscription stands could be announced while the room is not yet listening.
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kStep) == "Joined" && LoadingRoom::_subscribed; }));
  ASSERT_EQ(r.playersObjects.size(), 3u);
  // The own seat is read from the store instead of being assumed, and the name and occupant are
  // then checked at that index.
  int own = store.GetInt(keys::kCurrentPlayer);
  EXPECT_EQ(r.playersName[own]->text, "من");
  EXPECT_EQ(r.SeatOccupantOf(own), me.connection());
  EXPECT_EQ(store.GetString(keys::kConnection), me.connection());
  EXPECT_FALSE(store.GetString(keys::kChannel).empty());
  // The connection's roster fetch has answered: its reset leaves no seat clickable, full or not.
  Settle();
  for (auto* seat : r.playersObjects) EXPECT_FALSE(seat->Get<engine::Button>()->interactable);

  auto bahar = game.SignIn("بهار");
  ASSERT_EQ(game.Get("api/lobbies/join/1", bahar.token).status, 200);
  ASSERT_TRUE(Until([&] { return NameShown(r, "بهار"); }));
  // The name is on its seat already; settling gives the room the time to move on by mistake before
  // the step is checked.
  Settle();
  EXPECT_EQ(store.GetString(keys::kStep), "Joined") << "two of three: not full yet";

  auto kaveh = game.SignIn("کاوه");
  ASSERT_EQ(game.Get("api/lobbies/join/1", kaveh.token).status, 200);
  // The name and the step are awaited together, since the role card follows the push that seats
  // the third player.
  ASSERT_TRUE(Until([&] { return NameShown(r, "کاوه") && store.GetString(keys::kStep) == "GetRole"; }))
      << "full: the room locks and fetches the role card";
  for (auto* seat : r.playersObjects) EXPECT_FALSE(seat->Get<engine::Button>()->interactable);
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom") << "the membership check keeps us in";
  EXPECT_TRUE(LoadingRoom::_connected);
}

// Whoever waits alone learns its role only from the roster push that fills the room (roles are
// dealt then); its card must come at once, not when the server's start deadline begins the game.
TEST_F(RoomOnStack, TheFirstEntrantGetsItsRoleCardWhenOthersFillTheRoom) {
  store.SetInt(keys::kGameId, 1);  // the three-player kind
  Enter();
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kStep) == "Joined" && LoadingRoom::_subscribed; }));
  Settle();
  // The starting point for the rest of the test: an id other than 0 later on must have come from
  // the room filling up.
  EXPECT_EQ(store.GetInt(keys::kRole_id), 0) << "alone: no role dealt yet";

  // With one player waiting in a room for three, the second pass of this loop is the one that
  // fills it.
  for (const char* name : {"بهار", "کاوه"}) {
    auto other = game.SignIn(name);
    ASSERT_EQ(game.Get("api/lobbies/join/1", other.token).status, 200);
  }
  // Virtual time stands still and Until gives up after 10 real seconds, well before the deadline.
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kStep) == "GetRole"; }))
      << "the waiting client never learnt that the room filled";
  // The server's own roster answer for the same account serves as the reference for the role the
  // room has stored.
  auto list = nlohmann::json::parse(game.Get("api/lobbies/list/" + store.GetString(keys::kChannel), me.token).body);
  // Fatal, because reading a null role as an integer further down would throw.
  ASSERT_TRUE(list["data"]["role_id"].is_number()) << list.dump();
  EXPECT_NE(list["data"]["current_state"], "playing") << "the card came only once the game had begun";
  EXPECT_EQ(store.GetInt(keys::kRole_id), list["data"]["role_id"].get<int>());
  // The server names sides by word and the store keeps them as digits: "white" is "1", "dark" is
  // "2" and anything else is "3".
  EXPECT_EQ(store.GetString(keys::kSide), list["data"]["side"] == "white"  ? "1"
                                          : list["data"]["side"] == "dark" ? "2"
                                                                           : "3");
}

TEST_F(RoomOnStack, AFriendlyLobbyOwnerSeesPlayersJoin) {
  auto created = game.PostForm("api/lobbies/create-friendly",
                               {{"game", "سریع"}, {"name", "لابی آزمون"}, {"password", ""}}, me.token);
  ASSERT_EQ(created.status, 200) << created.body;
  auto answer = nlohmann::json::parse(created.body);
  ASSERT_TRUE(answer["status"].get<bool>()) << created.body;
  // The answer to the creation lists games, and the first entry carries the id used to enter.
  int lobby = answer["data"]["games"][0]["id"].get<int>();
  // These keys choose the friendly path, the owner's view and the lobby to join, so they are
  // stored before the room is entered.
  store.SetInt(keys::kIsFriendly, 1);
  store.SetInt(keys::kIsOwner, 1);
  store.SetInt(keys::kGameId, lobby);
  store.SetString(keys::kLobbyPassword, "");
  LoadingRoom& r = Enter();
  ASSERT_TRUE(Until([&] { return LoadingRoom::_subscribed && r._iWas; }));
  EXPECT_TRUE(r.ownerPanel->active_self());
  EXPECT_EQ(store.GetString(keys::kStep), "Joined");
  // A taken seat's object is renamed to the connection of its player.
  EXPECT_EQ(r.playersObjects[store.GetInt(keys::kCurrentPlayer)]->name(), me.connection());

  auto bahar = game.SignIn("بهار");
  auto joined =
      game.PostForm("api/lobbies/join-friendly/" + std::to_string(lobby), {{"password", ""}}, bahar.token);
  ASSERT_EQ(joined.status, 200) << joined.body;
  ASSERT_TRUE(Until([&] { return NameShown(r, "بهار"); }));
  EXPECT_TRUE(r.ownerPanel->active_self());
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  // The owner came first, so the next player to join is expected at seat 1.
  EXPECT_EQ(r.SeatOccupantOf(1), bahar.connection());
}

// An owner or a moderator who enters a lobby where players already sit: the connection's roster
// fetch resets the table's clicks, and the host's seat links must come back with it, not wait for
// the next roster push.
class HostEntersSeatedLobby : public RoomOnStack {
 protected:
  int CreateLobby(const testsupport::Account& owner) {
    auto created = game.PostForm("api/lobbies/create-friendly",
                                 {{"game", "سریع"}, {"name", "لابی پر"}, {"password", ""}}, owner.token);
    EXPECT_EQ(created.status, 200) << created.body;
    return nlohmann::json::parse(created.body)["data"]["games"][0]["id"].get<int>();
  }
  // Hands back the whole answer, because the moderator test needs the channel from it.
  nlohmann::json Join(int lobby, const testsupport::Account& who) {
    auto joined = game.PostForm("api/lobbies/join-friendly/" + std::to_string(lobby), {{"password", ""}}, who.token);
    EXPECT_EQ(joined.status, 200) << joined.body;
    return nlohmann::json::parse(joined.body);
  }
  LoadingRoom& EnterLobby(int lobby, bool owner) {
    store.SetInt(keys::kIsFriendly, 1);
    // The flag is written for a non-owner as well, so the room gets an explicit 0.
    store.SetInt(keys::kIsOwner, owner ? 1 : 0);
    store.SetInt(keys::kGameId, lobby);
    store.SetString(keys::kLobbyPassword, "");
    LoadingRoom& r = Enter();
    EXPECT_TRUE(Until([&] { return LoadingRoom::_subscribed && r._iWas; }));
    // The click checks mean something only after this fetch, as it is what resets the seats'
    // clicks.
    Settle();  // the roster fetch has answered
    return r;
  }
  // Hidden seats are skipped. The result is -1 when the player has no visible seat, so callers
  // check it before using it as an index.
  int SeatOf(LoadingRoom& r, const testsupport::Account& who) {
    for (size_t s = 0; s < r.playersObjects.size(); ++s)
      if (r.playersObjects[s]->active_self() && r.SeatOccupantOf(static_cast<int32_t>(s)) == who.connection())
        return static_cast<int>(s);
    return -1;
  }
  // Base members are built first, so the server is already running when this account signs in.
  testsupport::Account bahar = game.SignIn("بهار");
};

TEST_F(HostEntersSeatedLobby, TheOwnerOfAFullLobbyPicksAPlayerRightAway) {
  int lobby = CreateLobby(me);
  auto kaveh = game.SignIn("کاوه");
  // Both players are seated before the room is entered, so the owner's room meets them through its
  // entry and not through later arrivals.
  Join(lobby, bahar);
  Join(lobby, kaveh);
  LoadingRoom& r = EnterLobby(lobby, true);
  ASSERT_TRUE(r.ownerPanel->active_self());
  int seat = SeatOf(r, bahar);
  ASSERT_GE(seat, 0);
  ASSERT_TRUE(r.playersObjects[seat]->Get<engine::Button>()->Click()) << "the owner's seat links are gone";
  EXPECT_TRUE(r.ownerBox->active_self());
  // For the owner the selection is stored as the player's connection, while clickedPlayer holds
  // the seat index.
  EXPECT_EQ(store.GetString(keys::kOwnerSelected), bahar.connection());
  EXPECT_EQ(LoadingRoom::clickedPlayer, seat);
}

TEST_F(HostEntersSeatedLobby, AModeratorPicksASeatRightAway) {
  auto owner = game.SignIn("مالک");
  int lobby = CreateLobby(owner);
  Join(lobby, owner);
  Join(lobby, bahar);
  // The own account joins over HTTP before the room opens, since it has to be in the lobby to be
  // made a moderator, and its answer gives the channel for that call.
  const std::string channel = Join(lobby, me)["data"]["channel"].get<std::string>();
  // Sent with the owner's token. The result is read from the status field in the body, not from
  // the HTTP status.
  auto made = game.Get("api/lobbies/action/" + channel + "/changeadmin/0/" + me.connection(), owner.token);
  ASSERT_EQ(nlohmann::json::parse(made.body)["status"], true) << made.body;
  // The room is entered with the owner flag at 0, so the admin panel has to come from the role the
  // server now reports.
  LoadingRoom& r = EnterLobby(lobby, false);
  ASSERT_TRUE(r.adminPanel->active_self());
  int seat = SeatOf(r, bahar);
  ASSERT_GE(seat, 0);
  ASSERT_TRUE(r.playersObjects[seat]->Get<engine::Button>()->Click()) << "the moderator's seat links are gone";
  EXPECT_TRUE(r.adminBox->active_self());
  // The same key holds a seat index here, where the owner's click stored a connection. Code that
  // reads it must know which of the two panels wrote it.
  EXPECT_EQ(store.GetInt(keys::kOwnerSelected), seat);
}

}  // namespace
}  // namespace roomtest
