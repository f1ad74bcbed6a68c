// Roster pushes, the roster fetch and the scenario's role cards.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "tests/room/room_fixture.h"

namespace roomtest {
namespace {

using Models::Response::ParseGeneral;
using room::LoadingRoom;
namespace keys = foundation::keys;

// Feeds hand-written server answers to the room's roster routines, then checks the seats, stored
// keys and own role they leave behind. A test seats a room of fixed size, stores the connection
// that marks the own player, and then either runs an update routine over a pushed roster or lets
// the room fetch one from the loopback server. Results are read from the controller's widgets,
// from the store and from the static fields of LoadingRoom. The store and those static fields
// outlive a single room, so tests that loop over cases reset the class state first and leave for
// the home scene at the end of a pass.
class Roster : public RoomTest {
 protected:
  // A room with `seats` seats, as the entry leaves it.
  LoadingRoom& Seated(int seats) {
    // The entry gets time to finish before the seat count is written, so the size given here is
    // the one in force. The static count and the seats made must agree, hence the same number goes
    // to both.
    LoadingRoom& r = Enter();
    Settle();
    LoadingRoom::_maxCharacters = seats;
    r.AddCharacter(seats);
    return r;
  }
  void Run(engine::Routine routine) {
    // The routine is spread over frames, and 25 ticks is a fixed allowance, not a wait for its
    // end. A routine that needs more frames would be judged half done.
    room()->StartRoutine(std::move(routine));
    for (int f = 0; f < 25; ++f) engine.Tick();
  }
  // The extra text is pasted straight after the minimum_players number, so it must be empty or
  // begin with a comma, as in ,"role_id":null. The state is fixed at "created"; a test of a game
  // under way writes its own answer.
  static std::string Push(const std::string& players, int minimum, const std::string& extra = "") {
    return R"({"status":true,"data":{"channel":"room-a","current_state":"created","maximum_players":8,)"
           R"("minimum_players":)" +
           std::to_string(minimum) + extra + R"(,"players":[)" + players + "]}}";
  }
};

TEST_F(Roster, ARankedPushRefreshesTheSeatsAndLocksAFullRoom) {
  // Three players are pushed in both cases. A minimum of 3 makes the room full and turns the seat
  // buttons off; a minimum of 4 leaves it one short and they stay clickable.
  struct Case {
    int minimum;
    bool locked;
  } cases[] = {{3, true}, {4, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.minimum);
    LoadingRoom::ResetClassState();
    // One seat more than there are players, so seat 3 stays empty and can show the neutral colour.
    LoadingRoom& r = Seated(4);
    // Connection 41 is second in the pushed list, which is why the own seat is expected at index
    // 1.
    store.SetString(keys::kConnection, "41");
    // The own player is sent as killed so that the grave check further down has something to
    // catch; with no death in the push, a missing grave would prove nothing.
    std::string players = PlayerJson("40", "Ali", "dark") + "," + PlayerJson("41", "Me", "white", "killed") +
                          "," + PlayerJson("42", "Sara", "independent");
    Run(r.UpdatePlayers(ParseGeneral(Push(players, c.minimum))));
    EXPECT_EQ(r.playersName[2]->text, "Sara");
    EXPECT_EQ(store.GetString(keys::Player(0)), "dark");
    EXPECT_FALSE(store.HasKey(keys::PlayerState(0))) << "the push writes no states";
    EXPECT_EQ(store.GetInt(keys::kCurrentPlayer), 1);
    EXPECT_EQ(store.GetInt(keys::kAlive), 0);
    EXPECT_EQ(store.GetInt(keys::kCurrentPlayers), 3);
    EXPECT_EQ(r.players[1]->color, LoadingRoom::kOwnSeat);
    EXPECT_EQ(r.players[0]->color, LoadingRoom::kOtherSeat);
    EXPECT_EQ(r.players[3]->color, LoadingRoom::kNeutral);
    EXPECT_FALSE(r.playersObjects[1]->Find("Grave")->active_self()) << "the push draws no graves";
    EXPECT_EQ(r.SeatOccupantOf(2), "42");
    EXPECT_EQ(!r.playersObjects[0]->Get<engine::Button>()->interactable, c.locked);
    // The scene changes on the following tick, so both lines are needed before the next case may
    // enter the room afresh.
    change.ChangeStatic(ChangeScene::kHomepage);
    engine.Tick();
  }
}

// The push that fills a ranked room deals the own role; a push without one (still filling, or
// someone else's placeholder view) leaves the role already known alone.
TEST_F(Roster, ARankedPushStoresTheOwnRoleOnlyWhenItDealsOne) {
  // A dealt role is taken while the stored id is 0. In the first row id 8 goes in and "dark" is
  // stored as side "2"; in the second the same push meets id 5 and changes nothing. The last two
  // rows deal no role, once with a null and once with no field.
  struct Case {
    std::string extra;
    int known;  // the role id stored before the push (0: none yet)
    int role_id;
    std::string role_name, side;
  } cases[] = {{R"(,"role_id":8,"role_name":"Doctor","side":"dark")", 0, 8, "Doctor", "2"},
               {R"(,"role_id":8,"role_name":"Doctor","side":"dark")", 5, 5, "Kept", "1"},
               {R"(,"role_id":null)", 5, 5, "Kept", "1"},
               {"", 5, 5, "Kept", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra + " over role " + std::to_string(c.known));
    LoadingRoom::ResetClassState();
    LoadingRoom& r = Seated(2);
    store.SetString(keys::kConnection, "41");
    store.SetInt(keys::kRole_id, c.known);
    // Name and side are filled even where the id is 0, so the first row shows them overwritten and
    // the others show them untouched.
    store.SetString(keys::kRole_name, "Kept");
    store.SetString(keys::kSide, "1");
    Run(r.UpdatePlayers(ParseGeneral(Push(PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me"), 3, c.extra))));
    EXPECT_EQ(store.GetInt(keys::kRole_id), c.role_id);
    EXPECT_EQ(store.GetString(keys::kRole_name), c.role_name);
    EXPECT_EQ(store.GetString(keys::kSide), c.side);
    change.ChangeStatic(ChangeScene::kHomepage);
    engine.Tick();
  }
}

TEST_F(Roster, AFriendlyPushKeepsOnlyThoseItListsAndNeverReplacesTheOwnConnection) {
  // The friendly flag is stored before the room is entered because the start already reads it to
  // choose between a ranked and a friendly room.
  store.SetInt(keys::kIsFriendly, 1);
  store.SetInt(keys::kId, 41);
  LoadingRoom& r = Seated(3);
  store.SetString(keys::kConnection, "41");
  // Listed as a god is enough to stay; the push's own connection does not replace ours.
  Run(r.UpdateFriendlyPlayers(
      ParseGeneral(Push(PlayerJson("40", "Ali"), 3,
                        R"(,"connection":"99","god1":41,"gods":[)" + PlayerJson("41", "Me") + "]"))));
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  EXPECT_EQ(store.GetString(keys::kConnection), "41");
  // The player is found among the gods, not the players, so he becomes a watcher and the first
  // god's place takes 41 as its name.
  EXPECT_EQ(store.GetInt(keys::kIsWatcher), 1);
  EXPECT_EQ(r.godsObjects[0]->name(), "41");
  EXPECT_TRUE(r.waiterPanel->active_self()) << "a god who does not own the lobby waits";
  // One player is listed for three seats, so the seats from index 1 on have nobody to show.
  EXPECT_FALSE(r.playersObjects[1]->active_self());

  // A later push that leaves the watcher out does not send the watcher home.
  Run(r.UpdateFriendlyPlayers(ParseGeneral(Push(PlayerJson("40", "Ali"), 3))));
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
}

// The push is the same one that did no harm at the end of the test above. The difference is that
// no earlier push listed connection 41, so here the room is left for the home scene.
TEST_F(Roster, AFriendlyPushThatNeverFoundThePlayerLeavesTheRoom) {
  store.SetInt(keys::kIsFriendly, 1);
  store.SetInt(keys::kId, 41);
  LoadingRoom& r = Seated(3);
  store.SetString(keys::kConnection, "41");
  Run(r.UpdateFriendlyPlayers(ParseGeneral(Push(PlayerJson("40", "Ali"), 3))));
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
}

TEST_F(Roster, AFriendlyPushSeatsThePlayerOfAGameUnderWay) {
  store.SetInt(keys::kIsFriendly, 1);
  LoadingRoom& r = Seated(3);
  store.SetString(keys::kConnection, "41");
  // Seat 1 is made to look abandoned: hidden, with a red frame and the disconnect sign on. The
  // push has to undo all three when it seats the own player there.
  r.playersObjects[1]->SetActive(false);
  r.playersFrames[1]->color = engine::Color::Red();
  r.playersObjects[1]->Find("Disconnect")->SetActive(true);
  std::string players = PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me", "dark");
  // The state is "started" and the side sits beside the player list, a shape Push cannot build.
  std::string answer = R"({"status":true,"data":{"channel":"room-a","current_state":"started","side":"dark",)"
                       R"("minimum_players":3,"players":[)" +
                       players + "]}}";
  Run(r.UpdateFriendlyPlayers(ParseGeneral(answer)));
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  EXPECT_TRUE(r.mainPanel->active_self());
  EXPECT_EQ(store.GetString(keys::kSide), "2");
  EXPECT_EQ(store.GetInt(keys::kCurrentPlayer), 1);
  EXPECT_EQ(r.playersFrames[1]->color, LoadingRoom::kNeutral) << "a seat coming back starts neutral";
  EXPECT_FALSE(r.playersObjects[1]->Find("Disconnect")->active_self());
  EXPECT_TRUE(r.playersObjects[1]->active_self());
  // Two players on three seats leave the last one hidden.
  EXPECT_FALSE(r.playersObjects[2]->active_self());
}

TEST_F(Roster, TheFetchRunsOncePerClearingOfTheLatch) {
  LoadingRoom& r = Seated(3);
  store.SetString(keys::kChannel, "room-a");
  store.SetString(keys::kConnection, "41");
  // One player is killed and the answer carries time, step, side and role, so a single fetch can
  // be checked for everything it writes.
  Answer("/api/lobbies/list/room-a",
         R"({"status":true,"data":{"connection":"41","current_state":"playing","minimum_players":3,)"
         R"("currentState":{"time":"12:00","step":"talking"},"side":"dark","role_id":8,)"
         R"("players":[)" +
             PlayerJson("40", "Ali", "white", "killed") + "," + PlayerJson("41", "Me", "dark") + "]}}");
  // A vote left over from before the fetch, which the fetch has to remove.
  store.SetString(keys::kVoteOn, "2");
  // The entry leaves this latch set, so it must be cleared before a fetch will go out.
  LoadingRoom::_listsChecked = false;
  // Two routines are started on one clearing of the latch; the request count of 1 below shows that
  // the second sent nothing.
  r.StartRoutine(r.GetList());
  r.StartRoutine(r.GetList());
  Settle(25);
  EXPECT_EQ(RequestsTo("/api/lobbies/list/room-a"), 1u);
  EXPECT_TRUE(LoadingRoom::_listsChecked);
  EXPECT_EQ(r.GameTime->text, "12:00 talking");
  EXPECT_FALSE(store.HasKey(keys::kVoteOn));
  EXPECT_EQ(store.GetInt(keys::kCurrentPlayer), 1);
  EXPECT_EQ(store.GetString(keys::kSide), "2");
  EXPECT_EQ(store.GetInt(keys::kRole_id), 8);
  EXPECT_TRUE(LoadingRoom::_inGame);
  // Unlike the ranked push, the fetch does draw the grave of a player listed as killed.
  EXPECT_TRUE(r.playersObjects[0]->Find("Grave")->active_self());
  EXPECT_FALSE(store.HasKey(keys::Player(0))) << "the fetch writes no per-seat keys";

  // Cleared again, it fetches again.
  LoadingRoom::_listsChecked = false;
  r.StartRoutine(r.GetList());
  Settle();
  EXPECT_EQ(RequestsTo("/api/lobbies/list/room-a"), 2u);
}

TEST_F(Roster, AFriendlyFetchOfAGameUnderWayReturnsThePlayerButNotAWatcher) {
  // The answer and the starting step are the same in both cases. The player moves from "Joined" to
  // "Returned", while the watcher stays at "Joined"; both end up with the in-game flag set.
  struct Case {
    bool watcher;
    std::string step;
  } cases[] = {{false, "Returned"}, {true, "Joined"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.watcher);
    LoadingRoom::ResetClassState();
    store.SetInt(keys::kIsFriendly, 1);
    LoadingRoom& r = Seated(2);
    store.SetString(keys::kChannel, "room-b");
    // The step and the watcher mark are stored after the entry, because the entry writes its own
    // step and removes the mark.
    store.SetString(keys::kStep, "Joined");
    if (c.watcher) store.SetInt(keys::kIsWatcher, 1);
    Answer("/api/lobbies/list/room-b",
           R"({"status":true,"data":{"connection":"41","current_state":"started",)"
           R"("minimum_players":2,"players":[)" +
               PlayerJson("41", "Me") + "]}}");
    LoadingRoom::_listsChecked = false;
    r.StartRoutine(r.GetList());
    Settle();
    EXPECT_EQ(store.GetString(keys::kStep), c.step);
    EXPECT_TRUE(LoadingRoom::_inGame);
    change.ChangeStatic(ChangeScene::kHomepage);
    engine.Tick();
    store.DeleteKey(keys::kIsWatcher);
  }
}

TEST_F(Roster, TheScenarioRolesBecomeCardsWhitesFirst) {
  store.SetInt(keys::kScenarioId, 12);
  // The answer is registered before the room is entered, since the start itself asks for the
  // scenario's roles. It has no list of dark roles, and the cards must still be made from the
  // other two.
  Answer("/api/roles/games/12",
         R"({"status":true,"data":{"whites":[{"name":"Doctor","in_game":"دکتر","description":"نجات"},)"
         R"({"name":"Detective","in_game":"کارآگاه","description":"استعلام"}],)"
         R"("independents":[{"name":"Jack","in_game":"جک","description":"تنها"}]}})");
  LoadingRoom& r = Enter();
  Settle();
  // A fatal check, because the loop below reaches for three children by index.
  ASSERT_EQ(r.ScrollView->child_count(), 3u);
  // The cards show the in_game text, not the name field, with the two whites ahead of the
  // independent.
  const char* names[] = {"دکتر", "کارآگاه", "جک"};
  for (size_t i = 0; i < 3; ++i) {
    engine::Object* cardObject = r.ScrollView->child(i);
    EXPECT_EQ(cardObject->Find<engine::Label>("Mask/Front/Name")->text, names[i]);
    EXPECT_TRUE(cardObject->active_self());
    EXPECT_FLOAT_EQ(cardObject->rect.scale_x, 0.9f);
  }
  EXPECT_EQ(r.ScrollView->child(2)->name(), "IndependentCard");
  EXPECT_EQ(r.ScrollView->child(0)->Find<engine::Label>("Mask/Front/Description")->text, "نجات");
}

}  // namespace
}  // namespace roomtest
