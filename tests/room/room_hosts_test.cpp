// Host and moderator controls. Against the real game server: the owner picks players from the seats,
// makes and unmakes a moderator, exiles, starts when the lobby is full and closes it; a moderator
// exiles from his box; the ready toggle and its failure. On a room connected to a real broker: the
// god's pause and continue, the moderator's microphone, the owner's hearts and the boxes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/scene_manager.h"
#include "platform/realtime/mqtt_client.h"
#include "tests/room/room_channel_fixture.h"
#include "tests/support/server/game_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;
using nlohmann::json;

// Runs the room against a real game server. Tests press seats and buttons in the scene, then read
// the outcome from the server through Roster or from the seats the next roster fills. Other
// players act only through plain HTTP calls made with their own tokens.
class HostsOnStack : public RoomTest {
 protected:
  HostsOnStack() {
    UseStack(game, me);
  }
  // Members of this class are destroyed before those of RoomTest, so the scene is ended here,
  // while `game` is still running.
  void TearDown() override { EndScene(); }

  // A friendly lobby of the three-seat scenario, made by `owner`.
  int CreateLobby(const testsupport::Account& owner) {
    auto created = game.PostForm("api/lobbies/create-friendly",
                                 {{"game", "سریع"}, {"name", "لابی میزبان"}, {"password", ""}}, owner.token);
    EXPECT_EQ(created.status, 200) << created.body;
    // The answer carries a list of games, and the new lobby's id is taken from its first entry.
    return json::parse(created.body)["data"]["games"][0]["id"].get<int>();
  }
  // Returns void because ASSERT needs it. A failed ASSERT leaves only this helper, and the calling
  // test goes on.
  void Join(int lobby, const testsupport::Account& who) {
    auto joined = game.PostForm("api/lobbies/join-friendly/" + std::to_string(lobby), {{"password", ""}}, who.token);
    ASSERT_EQ(joined.status, 200) << joined.body;
  }
  // The keys are written before Enter because the room starts from them. The wait matters too: a
  // change made by another player before the subscription stands could go by unheard.
  LoadingRoom& EnterLobby(int lobby, bool owner) {
    store.SetInt(keys::kIsFriendly, 1);
    store.SetInt(keys::kIsOwner, owner ? 1 : 0);
    store.SetInt(keys::kGameId, lobby);
    store.SetString(keys::kLobbyPassword, "");
    LoadingRoom& r = Enter();
    EXPECT_TRUE(Until([&] { return LoadingRoom::_subscribed && r._iWas; }));
    return r;
  }
  // Seats count from 0, and -1 means the player has none. Hidden seats are skipped, so an occupant
  // left over in one does not count; that makes this fit for waiting on both arrivals and exiles.
  int SeatOf(LoadingRoom& r, const testsupport::Account& who) {
    for (size_t s = 0; s < r.playersObjects.size(); ++s)
      if (r.playersObjects[s]->active_self() && r.SeatOccupantOf(static_cast<int32_t>(s)) == who.connection())
        return static_cast<int>(s);
    return -1;
  }
  // The lobby as the server keeps it.
  json Roster() {
    // The channel comes from the store, so this works only once the room has joined. Inside Until,
    // each poll is a fresh request to the server.
    auto list = game.Get("api/lobbies/list/" + store.GetString(keys::kChannel), me.token);
    return json::parse(list.body)["data"];
  }
  engine::Button* ButtonAt(LoadingRoom& r, const char* path) { return r.canvas->Find<engine::Button>(path); }
  void Pick(LoadingRoom& r, int seat) {
    // SeatOf may hand over -1, which must not reach the index below.
    ASSERT_GE(seat, 0);
    ASSERT_TRUE(r.playersObjects[seat]->Get<engine::Button>()->Click());
  }

  testsupport::GameServer game;
  // Declared after `game`, because its initialiser signs in on that server. Both exist by the time
  // the constructor body passes them to UseStack.
  testsupport::Account me = game.SignIn("من");
};

TEST_F(HostsOnStack, TheOwnerMakesAndUnmakesAModeratorExilesAndStartsOnceFull) {
  int lobby = CreateLobby(me);
  auto bahar = game.SignIn("بهار");
  auto kaveh = game.SignIn("کاوه");
  LoadingRoom& r = EnterLobby(lobby, true);
  ASSERT_TRUE(r.ownerPanel->active_self());
  Settle();
  // The players arrive while the owner waits; each arrival's roster links the seats again.
  Join(lobby, bahar);
  Join(lobby, kaveh);
  // Kaveh joined last, so his seat shows that the roster has caught up. The settling after it lets
  // the seats be linked before one is clicked.
  ASSERT_TRUE(Until([&] { return SeatOf(r, kaveh) >= 0; }));
  Settle();

  // A pick stores the connection id of the seat's player and the seat.
  Pick(r, SeatOf(r, bahar));
  EXPECT_TRUE(r.ownerBox->active_self());
  // An owner's pick is stored as the player's connection id, while the server's moderator1,
  // checked below, is compared with the numeric account id.
  EXPECT_EQ(store.GetString(keys::kOwnerSelected), bahar.connection());
  EXPECT_EQ(LoadingRoom::clickedPlayer, SeatOf(r, bahar));
  EXPECT_TRUE(ButtonAt(r, "OwnerBox/MakeAdmin")->Click());
  EXPECT_FALSE(r.ownerBox->active_self());
  // The box closes on the click, before the server has answered, so the server itself is polled
  // for the change.
  ASSERT_TRUE(Until([&] { return Roster()["moderator1"] == bahar.id; }));
  Pick(r, SeatOf(r, bahar));
  EXPECT_TRUE(ButtonAt(r, "OwnerBox/RemoveAdmin")->Click());
  ASSERT_TRUE(Until([&] { return Roster()["moderator1"].is_null(); }));

  // The exiled player's seat goes with the next roster.
  Pick(r, SeatOf(r, kaveh));
  EXPECT_TRUE(ButtonAt(r, "OwnerBox/Kick")->Click());
  ASSERT_TRUE(Until([&] { return SeatOf(r, kaveh) < 0; }));

  // Not full: the server says no, the start button comes back.
  engine::Button* start = ButtonAt(r, "OwnerPanel/Start");
  // With Kaveh gone, only the owner and Bahar fill the three seats, so this start has to be
  // refused.
  EXPECT_TRUE(start->Click());
  EXPECT_FALSE(start->interactable);
  // The button coming back is the sign that the refusal has arrived; only then does the unchanged
  // state below mean anything.
  ASSERT_TRUE(Until([&] { return start->interactable; }));
  EXPECT_EQ(Roster()["current_state"], "created");

  auto dara = game.SignIn("دارا");
  Join(lobby, dara);
  ASSERT_TRUE(Until([&] { return SeatOf(r, dara) >= 0; }));
  // Both locks are planted so that their absence at the end is the work of the accepted start.
  store.SetInt(keys::kLocked, 1);
  store.SetInt(keys::kForeverLocked, 1);
  EXPECT_TRUE(start->Click());
  ASSERT_TRUE(Until([&] { return Roster()["current_state"] == "playing"; }));
  // The server can be playing before its answer has reached the room, so the button and the keys
  // are checked only after settling.
  Settle();
  EXPECT_FALSE(start->interactable) << "an accepted start keeps the button off";
  EXPECT_FALSE(store.HasKey(keys::kLocked));
  EXPECT_FALSE(store.HasKey(keys::kForeverLocked));

}

TEST_F(HostsOnStack, TheOwnerClosesTheLobbyAfterAskingAndGoesHome) {
  int lobby = CreateLobby(me);
  LoadingRoom& r = EnterLobby(lobby, true);
  // Copied while the room is open, because the last check runs from the home screen and should not
  // depend on the key still being stored.
  const std::string channel = store.GetString(keys::kChannel);
  EXPECT_TRUE(ButtonAt(r, "OwnerPanel/Close")->Click());
  EXPECT_TRUE(r.closeLobbyBox->active_self());
  EXPECT_TRUE(ButtonAt(r, "CloseLobbyBox/No")->Click());
  EXPECT_FALSE(r.closeLobbyBox->active_self());
  // Declining must leave the lobby open on the server, not just hide the box.
  EXPECT_EQ(json::parse(game.Get("api/lobbies/list/" + channel, me.token).body)["status"], true);
  EXPECT_TRUE(ButtonAt(r, "OwnerPanel/Close")->Click());
  EXPECT_TRUE(ButtonAt(r, "CloseLobbyBox/Yes")->Click());
  ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
  EXPECT_EQ(json::parse(game.Get("api/lobbies/list/" + channel, me.token).body)["status"], false)
      << "the lobby is closed on the server";
}

TEST_F(HostsOnStack, AModeratorExilesFromHisBoxAndTheReadyToggleReachesTheServer) {
  auto owner = game.SignIn("مالک");
  auto bahar = game.SignIn("بهار");
  int lobby = CreateLobby(owner);
  // The owner has no client in this test, so he is joined by a direct call. With Bahar and this
  // client that makes three players.
  Join(lobby, owner);
  Join(lobby, bahar);
  LoadingRoom& r = EnterLobby(lobby, false);
  ASSERT_TRUE(Until([&] { return SeatOf(r, me) >= 0; }));

  // Ready: the room's request toggles the server's flag (a second toggle from outside answers "NotReady").
  r.ChangeReady(nullptr);
  // The room's own toggle must finish before the outside one is sent, or the two could arrive in
  // either order and the answer would prove nothing.
  Settle();
  auto toggled = game.PostForm("api/lobbies/ready-state/" + std::to_string(lobby),
                               {{"user_id", std::to_string(me.id)}}, me.token);
  EXPECT_EQ(json::parse(toggled.body)["data"]["response"], "NotReady");

  // Sent with the owner's token, naming this client by its connection id; the room learns of its
  // new role from the server.
  auto made = game.Get("api/lobbies/action/" + store.GetString(keys::kChannel) + "/changeadmin/0/" + me.connection(),
                       owner.token);
  ASSERT_EQ(json::parse(made.body)["status"], true) << made.body;
  ASSERT_TRUE(Until([&] { return r.adminPanel->active_self(); }));
  Settle();
  Pick(r, SeatOf(r, bahar));
  EXPECT_TRUE(r.adminBox->active_self());
  // The same key holds a seat number here but a connection id as text for an owner, so code that
  // reads it must know which kind of pick was made.
  EXPECT_EQ(store.GetInt(keys::kOwnerSelected), SeatOf(r, bahar)) << "a moderator's pick is the seat";
  EXPECT_TRUE(ButtonAt(r, "AdminBox/Kill")->Click());
  EXPECT_FALSE(r.adminBox->active_self());
  ASSERT_TRUE(Until([&] { return SeatOf(r, bahar) < 0; }));
}

TEST_F(HostsOnStack, AFailedReadyToggleSaysSo) {
  int lobby = CreateLobby(me);
  LoadingRoom& r = EnterLobby(lobby, true);
  // Changed only after the room has joined, so entering uses the real lobby and just the toggle
  // goes to the missing one.
  store.SetInt(keys::kGameId, lobby + 1000);  // no such lobby: the server refuses
  EXPECT_TRUE(ButtonAt(r, "OwnerPanel/Ready") != nullptr);
  r.ChangeReady(nullptr);
  ASSERT_TRUE(Until([&] { return r.notification->active_self(); }));
  EXPECT_EQ(r.notificationText->text, "خطایی رخ داده است.");
}

// ---- on the room channel -----------------------------------------------------------------------

class HostsOnChannel : public ConnectedRoom {
 protected:
  engine::Button* ButtonAt(LoadingRoom& r, const char* path) { return r.canvas->Find<engine::Button>(path); }
};

TEST_F(HostsOnChannel, TheGodPausesAndContinuesTheGame) {
  LoadingRoom& r = Connected();
  store.SetString(keys::kChecksum, "c-17");
  // The test switches the panel and its buttons on by hand, since nothing here seats this client
  // as the god.
  r.watcherPanel->SetActive(true);
  for (const char* b : {"Pause", "Continue", "Mic", "Show"}) r.watcherPanel->Find(b)->SetActive(true);
  engine::Button* pause = ButtonAt(r, "WatcherPanel/Pause");
  engine::Button* go_on = ButtonAt(r, "WatcherPanel/Continue");
  engine::Button* mic = ButtonAt(r, "WatcherPanel/Mic");
  // Pause has to turn these two on, so they start off. The mute flag is static and could carry
  // over from another test, so it is set as well.
  go_on->interactable = mic->interactable = false;
  LoadingRoom::_inputIsMute = false;

  EXPECT_TRUE(pause->Click());
  EXPECT_FALSE(pause->interactable) << "no second pause";
  EXPECT_TRUE(go_on->interactable);
  EXPECT_TRUE(mic->interactable);
  EXPECT_TRUE(LoadingRoom::_inputIsMute);
  EXPECT_EQ(pause->object()->Get<engine::Image>()->color, pause->normal_color);
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/pause/room-a/c-17") == 1; }));
  auto published = Published();
  EXPECT_EQ(Count(published, R"("state":"Paused")"), 1u);
  // A button that is not interactable refuses the click and returns false.
  EXPECT_FALSE(pause->Click());

  // Continue turns round what Pause did to the three buttons, so the game can be paused again.
  EXPECT_TRUE(go_on->Click());
  EXPECT_TRUE(pause->interactable);
  EXPECT_FALSE(go_on->interactable);
  EXPECT_FALSE(mic->interactable);
  published = Published();
  EXPECT_EQ(Count(published, R"("state":"Continue")"), 1u);
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/next/room-a/c-17") == 1; })) << "continue passes the turn";
}

TEST_F(HostsOnChannel, TheModeratorsMicTheOwnersHeartsAndTheBoxes) {
  LoadingRoom& r = Connected();
  r.StartRoutine(r.LinkForAdmin());
  engine.Tick();  // the links land at the end of the frame
  EXPECT_TRUE(r.playersObjects[2]->Get<engine::Button>()->Click());
  EXPECT_TRUE(r.adminBox->active_self());
  EXPECT_TRUE(ButtonAt(r, "AdminBox/GiveMic")->Click());
  EXPECT_FALSE(r.adminBox->active_self());
  auto published = Published();
  EXPECT_EQ(Count(published, R"("state":"GiveMic")"), 1u);
  EXPECT_EQ(Count(published, R"("player":2)"), 1u);

  r.ownerPanel->SetActive(true);
  EXPECT_TRUE(ButtonAt(r, "OwnerPanel/Hearts")->Click());
  published = Published();
  EXPECT_EQ(Count(published, R"("response":"Hearts")"), 1u);
  EXPECT_EQ(Count(published, R"("action":"Hearts")"), 1u);

  // The owner's links: a god place gives its name and leaves the picked seat alone.
  r.StartRoutine(r.LinkForOwner());
  engine.Tick();
  // Nothing is left of the moderator's pick of seat 2, so the clicks below start with no stored
  // selection.
  EXPECT_FALSE(store.HasKey(keys::kOwnerSelected));
  EXPECT_TRUE(r.playersObjects[3]->Get<engine::Button>()->Click());
  EXPECT_EQ(LoadingRoom::clickedPlayer, 3);
  // A god place is known by its object's name, and that name is what the click stores: "77" here.
  r.godsObjects[0]->set_name("77");
  r.godsObjects[0]->SetActive(true);
  EXPECT_TRUE(r.godsObjects[0]->Get<engine::Button>()->Click());
  EXPECT_EQ(store.GetString(keys::kOwnerSelected), "77");
  // Still 3 from the seat clicked before, because a god place has no seat number to record.
  EXPECT_EQ(LoadingRoom::clickedPlayer, 3);
  // Seat 3 was linked for the moderator and then for the owner. A single listener shows that the
  // second link replaced the first, so a click does not run both.
  EXPECT_EQ(r.playersObjects[3]->Get<engine::Button>()->onClick.listener_count(), 1u);

  // All seven boxes are opened first, so each one found closed below was closed by the single
  // press on the owner box's Close.
  for (engine::Object* box : {r.dayClickBox, r.infoBox, r.profileBox, r.ownerBox, r.adminBox, r.closeLobbyBox,
                              r.ScrollViewParent})
    box->SetActive(true);
  EXPECT_TRUE(ButtonAt(r, "OwnerBox/Close")->Click());
  for (engine::Object* box : {r.dayClickBox, r.infoBox, r.profileBox, r.ownerBox, r.adminBox, r.closeLobbyBox,
                              r.ScrollViewParent})
    EXPECT_FALSE(box->active_self()) << box->name();
}

}  // namespace
}  // namespace roomtest
