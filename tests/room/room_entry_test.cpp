// Entering a room: matchmaking, friendly lobbies, the membership check and the profile card.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "tests/room/room_fixture.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

// Builds a ranked join answer. The fixed maximum of 6 differs from the minimum, so a test can tell
// which one the room used. card1 is left out to cover a missing card, and extra is pasted after
// the players array, so it has to begin with a comma.
std::string RankedAnswer(const std::string& players, int minimum, const std::string& state = "created",
                         const std::string& extra = "") {
  return R"({"status":true,"data":{"channel":"room-a","connection":"41","current_state":")" + state +
         R"(","maximum_players":6,"minimum_players":)" + std::to_string(minimum) +
         R"(,"role_id":3,"role_name":"Doctor","side":"white","card0":"ذهن زیبا","card2":"کارت تازه",)" +
         R"("players":[)" + players + "]" + extra + "}}";
}

// Each player covers a different path: 40 is dark, 41 is the player under test and has a selected
// side, 42 is killed, and 43 has role and side shown. Their order decides the seats, so 41 sits at
// index 1.
const std::string kFourPlayers =
    PlayerJson("40", "Ali", "dark") + "," +
    PlayerJson("41", "Me", "white", "in_game", R"(,"selected_side":"white")") + "," +
    PlayerJson("42", "Sara", "independent", "killed") + "," +
    PlayerJson("43", "Reza", "white", "in_game", R"(,"role_showed":true,"side_showed":true)");

class Ranked : public RoomTest {
 protected:
  void SetUp() override { store.SetInt(keys::kGameId, 7); }
  // The answer is registered before the room is entered, because entering is what sends the
  // request. Waiting for the request before Settle() keeps the later checks from running before
  // the join has even started.
  LoadingRoom& Join(const std::string& answer, int status = 200) {
    Answer("/api/lobbies/join/7", answer, status);
    LoadingRoom& r = Enter();
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/join/7") > 0; }));
    Settle();
    return r;
  }
  // Looks the child up in the current room, so it needs an entered room and an index below the
  // number of seats.
  engine::Object* Seat(int i, const char* child) { return room()->playersObjects[i]->Find(child); }
};

// Walks through one complete answer: the stored keys first, then the look of each seat, the
// player's own seat, the marks on other seats and finally the cards.
TEST_F(Ranked, TheAnswerSeatsEveryoneAndFindsTheOwnSeat) {
  LoadingRoom& r = Join(RankedAnswer(kFourPlayers, 4));
  ASSERT_EQ(r.playersObjects.size(), 4u);
  // The seat limit is 4, not the 6 sent as maximum_players.
  EXPECT_EQ(LoadingRoom::_maxCharacters, 4);
  EXPECT_EQ(store.GetString(keys::kChannel), "room-a");
  EXPECT_EQ(store.GetString(keys::kCurrentState), "created");
  EXPECT_EQ(store.GetInt(keys::kMaximumPlayers), 6);
  EXPECT_EQ(store.GetInt(keys::kMinimumPlayers), 4);
  EXPECT_EQ(store.GetInt(keys::kCurrentPlayers), 4);
  const char* names[] = {"Ali", "Me", "Sara", "Reza"};
  const char* sides[] = {"dark", "white", "independent", "white"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.playersName[i]->text, names[i]);
    EXPECT_EQ(store.GetString(keys::Player(i)), sides[i]);
    EXPECT_TRUE(r.playersObjects[i]->active_self());
  }
  EXPECT_EQ(store.GetString(keys::PlayerState(2)), "killed");
  // Role frames by side.
  EXPECT_EQ(Seat(0, "Role Frame")->Get<engine::Image>()->color, LoadingRoom::kDarkRole);
  EXPECT_EQ(Seat(1, "Role Frame")->Get<engine::Image>()->color, LoadingRoom::kWhiteRole);
  EXPECT_EQ(Seat(2, "Role Frame")->Get<engine::Image>()->color, LoadingRoom::kIndependentRole);
  // The own seat.
  EXPECT_EQ(store.GetInt(keys::kCurrentPlayer), 1);
  EXPECT_EQ(store.GetString(keys::kStep), "Joined");
  // The side is stored in coded form, "white" becoming "1", while the selected side below keeps
  // the word from the answer.
  EXPECT_EQ(store.GetString(keys::kSide), "1");
  EXPECT_EQ(store.GetString(keys::kSelectedSide), "white");
  EXPECT_EQ(store.GetInt(keys::kRole_id), 3);
  EXPECT_EQ(store.GetString(keys::kRole_name), "Doctor");
  EXPECT_EQ(store.GetString(keys::kConnection), "41");
  EXPECT_EQ(store.GetInt(keys::kAlive), 1);
  EXPECT_EQ(r.players[1]->color, LoadingRoom::kOwnSeat);
  EXPECT_EQ(r.players[0]->color, LoadingRoom::kOtherSeat);
  // Stops the test if the lists differ in length, since the loop below uses one index for both.
  ASSERT_EQ(r.players.size(), r.playersObjects.size());
  for (size_t i = 0; i < r.players.size(); ++i)
    EXPECT_EQ(r.players[i], r.playersObjects[i]->Find<engine::Image>("Highlight")) << "the highlight sits on seat " << i;
  EXPECT_FALSE(LoadingRoom::_inGame) << "the game has not started";
  // Someone else's grave, shown role, shown side.
  EXPECT_TRUE(Seat(2, "Grave")->active_self());
  EXPECT_FALSE(Seat(2, "Avatar")->active_self());
  EXPECT_TRUE(Seat(3, "Role Frame")->active_self());
  EXPECT_TRUE(Seat(3, "Ring")->active_self());
  EXPECT_EQ(r.playersFrames[3]->color, engine::Color::Red());
  EXPECT_EQ(r.playersAvatar[3]->sprite, r.mafia);
  // Every seat knows its occupant.
  EXPECT_EQ(r.SeatOccupantOf(0), "40");
  EXPECT_EQ(r.SeatOccupantOf(3), "43");
  // Last cards: names and descriptions; an unknown name still shows; a null leaves the button alone.
  EXPECT_EQ(LoadingRoom::cards[0], "ذهن زیبا");
  EXPECT_EQ(r.lastCards[0]->object()->Find<engine::Label>("Title")->text, "ذهن زیبا");
  EXPECT_EQ(r.lastCards[0]->object()->Find<engine::Label>("Description")->text,
            r.lastCardsDescription.at("ذهن زیبا"));
  EXPECT_EQ(LoadingRoom::lastCardsDesc[0], r.lastCardsDescription.at("ذهن زیبا"));
  EXPECT_EQ(r.lastCards[2]->object()->Find<engine::Label>("Title")->text, "کارت تازه");
  EXPECT_FALSE(LoadingRoom::cards[1].has_value());
  EXPECT_EQ(r.lastCards[1]->object()->Find<engine::Label>("Title")->text, "");
}

// The same four players are sent twice. With a minimum of 4 the room is full and all four seats
// lock; with a minimum of 5 one player is missing and none may lock.
TEST_F(Ranked, AFullRoomLocksTheSeatsOnePerFrameAndOneMissingPlayerDoesNot) {
  struct Case {
    int minimum;
    bool entered;
  } cases[] = {{4, true}, {5, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.minimum);
    // Class state is static and the store outlives a single pass, so both are reset; otherwise the
    // second case would start with what the first one left behind.
    LoadingRoom::ResetClassState();
    store.DeleteKey(keys::kCurrentState);
    LoadingRoom& r = Join(RankedAnswer(kFourPlayers, c.minimum));
    // Seats lock one per frame, so eight frames are more than enough for four seats, and they also
    // give a wrong lock in the second case time to appear.
    for (int f = 0; f < 8; ++f) engine.Tick();
    int locked = 0;
    for (auto* seat : r.playersObjects)
      if (!seat->Get<engine::Button>()->interactable) ++locked;
    EXPECT_EQ(locked, c.entered ? static_cast<int>(r.playersObjects.size()) : 0);
    // The key was deleted at the top of the pass, so finding it again shows that this pass's
    // answer wrote it.
    EXPECT_EQ(store.GetString(keys::kCurrentState), "created");
  }
}

TEST_F(Ranked, AnAnswerWithoutPlayersWritesNothingAndMakesNoSeat) {
  LoadingRoom& r = Join(R"({"status":true,"data":{"card1":"بی خوابی"}})");
  // Extra frames give a late seat the chance to appear before its absence is checked.
  for (int f = 0; f < 3; ++f) engine.Tick();
  EXPECT_TRUE(r.playersObjects.empty());
  EXPECT_FALSE(store.HasKey(keys::kChannel));
  EXPECT_EQ(r.lastCards[1]->object()->Find<engine::Label>("Title")->text, "بی خوابی")
      << "the cards are set all the same";
}

TEST_F(Ranked, ARefusedJoinSaysWhyAndGoesHomeInsteadOfSearchingForever) {
  Answer("/api/lobbies/join/7", R"({"status":false,"error":{"message":"سکه کافی ندارید"}})", 403);
  LoadingRoom& r = Enter();
  // Waits for the message itself, not just the request, so the scene check that follows runs while
  // the text is still on show.
  ASSERT_TRUE(Until([&] { return r.notificationText->text == "سکه کافی ندارید"; }));
  EXPECT_TRUE(r.playersObjects.empty());
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  // The way home is delayed so the player can read the reason: the scene is still LoadingRoom
  // before this step and Homepage after 2.1.
  Advance(2.1);
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
}

TEST_F(Ranked, AJoinWithoutAnyAnswerGoesHomeWithTheUnknownError) {
  // The body holds no error message to display, so the room falls back to its own unknown-error
  // text.
  LoadingRoom& r = Join("{}", 404);
  EXPECT_EQ(r.notificationText->text, LoadingRoom::kUnknownError);
  Advance(2.1);
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
}

// ---- friendly ----------------------------------------------------------------------------------

class Friendly : public RoomTest {
 protected:
  // The friendly flag makes the room ask the join-friendly path instead of the ranked one, with
  // the game id 12 as the last part of the path.
  void SetUp() override {
    store.SetInt(keys::kIsFriendly, 1);
    store.SetInt(keys::kGameId, 12);
  }
  LoadingRoom& Join(const std::string& body, int status = 200) {
    Answer("/api/lobbies/join-friendly/12", body, status);
    LoadingRoom& r = Enter();
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/join-friendly/12") > 0; }));
    Settle();
    return r;
  }
  // Builds a friendly lobby answer whose minimum of 3 gives the room three seats. Here extra goes
  // in before the players array, but it still has to begin with a comma.
  static std::string Lobby(const std::string& state, const std::string& players,
                           const std::string& extra = "") {
    return R"({"status":true,"data":{"channel":"lobby-12","connection":"41","current_state":")" + state +
           R"(","maximum_players":8,"minimum_players":3,"side":"white")" + extra + R"(,"players":[)" +
           players + "]}}";
  }
};

// Four ways to be refused: a message from the server, an error without a message, a body that is
// not JSON, and a successful 200 whose response is "back", which means an unfinished game. Each
// pass enters the room afresh through Join().
TEST_F(Friendly, ARefusalShowsTheServersTextThenGoesHome) {
  struct Case {
    std::string body;
    int status;
    std::string shown;
  } cases[] = {
      {R"({"status":false,"error":{"message":"رمز عبور اشتباه است"}})", 403, "رمز عبور اشتباه است"},
      {R"({"status":false})", 500, LoadingRoom::kUnknownError},
      {"<html>bad gateway</html>", 502, LoadingRoom::kUnknownError},
      {R"({"status":true,"data":{"response":"back"}})", 200, LoadingRoom::kUnfinishedGame},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.shown);
    LoadingRoom& r = Join(c.body, c.status);
    EXPECT_TRUE(r.notification->active_self());
    EXPECT_EQ(r.notificationText->text, c.shown);
    // The two steps bracket the delay: still in the room after 1.5, gone after 2.5 in total.
    Advance(1.5);
    EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
    Advance(1.0);
    EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
  }
}

TEST_F(Friendly, AWaitingLobbyWithoutThePlayerSendsThePlayerHome) {
  // Only player 40 is listed, so the player under test, 41, is not a member. No Advance() is
  // needed: this exit does not wait the way a refusal does.
  Join(Lobby("created", PlayerJson("40", "Ali")));
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
}

// Two players fill seats 0 and 1 of three. The player under test is the second in the list, hence
// a current player of 1, and the third seat stays hidden.
TEST_F(Friendly, APlayerInAWaitingLobbyIsSeatedAndWaits) {
  LoadingRoom& r = Join(Lobby("created", PlayerJson("40", "Ali") + "," + PlayerJson("41", "Me")));
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  EXPECT_TRUE(r.waiterPanel->active_self());
  EXPECT_TRUE(r._iWas);
  EXPECT_EQ(store.GetInt(keys::kCurrentPlayer), 1);
  EXPECT_EQ(store.GetString(keys::kStep), "Joined");
  EXPECT_EQ(store.GetInt(keys::kAlive), 1);
  EXPECT_EQ(store.GetString(keys::kConnection), "41");
  EXPECT_EQ(r.playersObjects[0]->name(), "40") << "seats are named after their occupant";
  EXPECT_EQ(r.players[0]->color, LoadingRoom::kNeutral);
  EXPECT_FALSE(r.playersObjects[2]->active_self()) << "the third seat has nobody";
}

TEST_F(Friendly, TheOwnerWhoIsAlsoAGodWatches) {
  store.SetInt(keys::kIsOwner, 1);
  store.SetInt(keys::kCurrentPlayer, 4);
  // god1 carries the player's own id, 41, and that outranks ownership: the watcher panel opens
  // although the owner flag is set. Only one god is sent, so the second god object stays hidden.
  LoadingRoom& r = Join(Lobby("created", PlayerJson("41", "Me"), R"(,"is_god":1,"god1":41)"));
  EXPECT_TRUE(r.watcherPanel->active_self());
  EXPECT_FALSE(r.ownerPanel->active_self());
  EXPECT_EQ(store.GetInt(keys::kIsWatcher), 1);
  EXPECT_EQ(store.GetString(keys::kCurrentState), "created") << "then overwritten by the answer's state";
  EXPECT_TRUE(r.godsObjects[0]->active_self());
  EXPECT_FALSE(r.godsObjects[1]->active_self());
}

TEST_F(Friendly, AGameUnderWayKeepsTheVisitorAndSkipsPlayersWithoutASeat) {
  // Three seats, four players: the fourth has no seat.
  LoadingRoom& r = Join(Lobby("playing", PlayerJson("40", "Ali", "dark") + "," +
                                             PlayerJson("42", "Sara", "ghost", "exiled") + "," +
                                             PlayerJson("43", "Reza") + "," + PlayerJson("44", "Nima")));
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom") << "in a running game the visitor stays unseated";
  EXPECT_TRUE(r._iWas);
  EXPECT_TRUE(r.mainPanel->active_self());
  EXPECT_EQ(store.GetString(keys::kStep), "Joined");
  ASSERT_EQ(r.playersObjects.size(), 3u);
  EXPECT_EQ(r.playersName[2]->text, "Reza");
  EXPECT_EQ(r.playersObjects[1]->name(), "42");
  // "exiled" raises the grave just as "killed" does in the ranked answer.
  EXPECT_TRUE(r.playersObjects[1]->Find("Grave")->active_self());
  EXPECT_EQ(r.playersObjects[1]->Find<engine::Image>("Role Frame")->color, LoadingRoom::kNeutral)
      << "an unknown side gets the neutral frame";
  EXPECT_EQ(r.playersObjects[0]->Find<engine::Image>("Role Frame")->color, LoadingRoom::kDarkRole);
}

TEST_F(Friendly, AnAnswerWithoutPlayersTakesTheErrorPathAtOnce) {
  LoadingRoom& r = Join(R"({"status":true,"data":{"current_state":"created","minimum_players":3}})");
  (void)r;
  // Checked straight after Join() with no Advance(), because this path leaves without the delay
  // that follows a refusal.
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
}

// ---- membership check and profile card ---------------------------------------------------------

TEST_F(Ranked, CheckMeLeavesOnlyWhenTheServerSaysNo) {
  LoadingRoom& r = Enter();
  // No join answer is scripted here, so the channel that CheckMe() puts in its path is written by
  // hand.
  store.SetString(keys::kChannel, "room-a");
  Answer("/api/lobbies/checkme/room-a", R"({"status":true,"data":{"response":"yes"}})");
  r.StartRoutine(r.CheckMe());
  ASSERT_TRUE(Until([&] { return RequestsTo("/api/lobbies/checkme/room-a") == 1; }));
  // The request has been seen but its answer may not be handled yet; these frames let a "yes" take
  // effect before the test checks that the player stayed.
  for (int f = 0; f < 5; ++f) engine.Tick();
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  Answer("/api/lobbies/checkme/room-a", R"({"status":true,"data":{"response":"no"}})");
  // The scripted answer has changed, so a second routine is started to fetch it. Leaving on "no"
  // also flips the static connection flags checked below.
  r.StartRoutine(r.CheckMe());
  ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
  EXPECT_TRUE(LoadingRoom::_disconnected);
  EXPECT_FALSE(LoadingRoom::_connected);
}

// Makes three requests in a row on the same card: sparse data, full data, then a refusal. The
// order matters, because the last step can only show the card closing if the earlier ones opened
// it.
TEST_F(Ranked, TheProfileCardShowsWhatTheServerKnows) {
  LoadingRoom& r = Enter();
  Answer("/api/auth/get/3", R"({"status":true,"data":{"name":"Ali","birthdate":1370}})");
  r.StartRoutine(r.GetData(3));
  ASSERT_TRUE(Until([&] { return r.profileBox->active_self(); }));
  EXPECT_EQ(r.profileName->text, "Ali");
  // The answer has no wins, plays or percentage, and the missing numbers are shown as 0.
  EXPECT_EQ(r.score->text, "0 امتیاز");
  // The numeric form counts from 1403: 1403 - 1370 = 33.
  EXPECT_EQ(r.age->text, "33 ساله");
  EXPECT_EQ(r.totalMatches->text, "0 بازی");
  EXPECT_EQ(r.wins->text, "0 برد");

  Answer("/api/auth/get/p-7", R"({"status":true,"data":{"name":"Sara","birthdate":1380,"wins":5,"plays":9,
                                 "win_percent":55.5}})");
  // Passing a std::string selects the connection form, which requests the profile by that text and
  // uses a different base year: 1404 - 1380 = 24.
  r.StartRoutine(r.GetData(std::string("p-7")));
  ASSERT_TRUE(Until([&] { return r.profileName->text == "Sara"; }));
  EXPECT_EQ(r.age->text, "24 ساله") << "the connection form counts from 1404";
  EXPECT_EQ(r.score->text, "5 امتیاز");
  EXPECT_EQ(r.totalMatches->text, "9 بازی");
  // The wins label shows win_percent (55.5), while the plain wins count (5) appears in the score
  // label.
  EXPECT_EQ(r.wins->text, "55.5 برد");
  for (auto& q : server.requests())
    if (q.path == "/api/auth/get/p-7") {
      // The connection form has to send its request without an Accept header. The wait above has
      // already proved that such a request was answered, so the loop does have one to check.
      EXPECT_FALSE(q.HasHeader("Accept"));
    }

  Answer("/api/auth/get/4", R"({"status":false})");
  r.StartRoutine(r.GetData(4));
  // The card is still open from the previous answer, so seeing it inactive means the refusal
  // closed it.
  ASSERT_TRUE(Until([&] { return !r.profileBox->active_self(); }));
}

}  // namespace
}  // namespace roomtest
