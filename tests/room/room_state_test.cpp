// The room's start, its clock, the end-of-phase cleaner and the way out.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/format/android_utility.h"
#include "foundation/format/internal_helper.h"
#include "foundation/format/store_keys.h"
#include "platform/status_bar/desktop_status_bar.h"
#include "tests/room/room_fixture.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

// Follows a room from its entry to the ways out of it: what the start clears, keeps and requests,
// how the clock runs, what the cleaning between phases undoes, and which keys are gone after
// leaving. The state under test lies in the store and in static fields of LoadingRoom, both of
// which outlast a controller. Tests of the reset therefore plant values before entering, while
// tests of a running game set theirs afterwards, when the reset can no longer wipe them. A desktop
// status bar stands in for the phone's so that the colour set by the room can be read back.
class RoomStart : public RoomTest {
 protected:
  void SetUp() override { foundation::AndroidUtility::UseLayer(&bar); }
  // The utility is handed a pointer to a member of this fixture, so it has to let go before the
  // member is destroyed.
  void TearDown() override { foundation::AndroidUtility::UseLayer(nullptr); }
  platform::status_bar::DesktopStatusBar bar;
};

TEST_F(RoomStart, EntryResetClearsThePerRoomKeysKeepsTheRestAndResetsTheEntryState) {
  // Leftovers of an earlier visit.
  for (auto key : keys::kRoomStartRemovals) store.SetString(key, "old");
  for (auto key : keys::kAbilityKeys) {
    store.SetString(key, "old");
    // Ability keys exist in a bare form and with a number appended, and the reset has to clear
    // both.
    for (int n = 0; n < 3; ++n) store.SetString(keys::Numbered(key, n), "old");
  }
  store.SetInt(keys::kIsWatcher, 1);
  // Coins, a seat's side and the checksum belong to the part of the store that must survive the
  // entry.
  store.SetInt(keys::kCoins, 5);
  store.SetString(keys::Player(3), "dark");
  store.SetString(keys::kChecksum, "c1");
  LoadingRoom::_inputIsMute = false;   // kept
  LoadingRoom::_remainAbilities = 4;   // kept
  LoadingRoom::_maxCharacters = 9;     // kept
  LoadingRoom::cards[0] = "ذهن زیبا";  // kept
  LoadingRoom::_unableAfter = 5;       // reset to 1000
  LoadingRoom::_inGame = true;         // reset
  LoadingRoom::_listsChecked = false;  // reset to true
  LoadingRoom::_finished = true;       // reset

  LoadingRoom& r = Enter();

  for (auto key : keys::kRoomStartRemovals)
    if (key != keys::kStep) {
      EXPECT_FALSE(store.HasKey(key)) << key;
    }
  for (auto key : keys::kAbilityKeys) {
    EXPECT_FALSE(store.HasKey(key)) << key;
    for (int n = 0; n < 3; ++n) EXPECT_FALSE(store.HasKey(keys::Numbered(key, n))) << key << n;
  }
  EXPECT_EQ(store.GetString(keys::kStep), "Start");
  EXPECT_EQ(store.GetString(keys::kTime), "Start");
  EXPECT_FALSE(store.HasKey(keys::kIsWatcher));
  EXPECT_EQ(store.GetInt(keys::kCoins), 5);
  EXPECT_EQ(store.GetString(keys::Player(3)), "dark");
  EXPECT_EQ(store.GetString(keys::kChecksum), "c1");

  EXPECT_FALSE(LoadingRoom::_inputIsMute);
  EXPECT_EQ(LoadingRoom::_remainAbilities, 4);
  EXPECT_EQ(LoadingRoom::_maxCharacters, 9);
  EXPECT_EQ(LoadingRoom::cards[0], "ذهن زیبا");
  EXPECT_EQ(LoadingRoom::_unableAfter, 1000);
  EXPECT_FALSE(LoadingRoom::_inGame);
  EXPECT_TRUE(LoadingRoom::_listsChecked);
  EXPECT_FALSE(LoadingRoom::_finished);
  EXPECT_EQ(LoadingRoom::instance, &r);
  EXPECT_FALSE(r._isJoined);

  EXPECT_EQ(r.lastCardsDescription.size(), 9u);
  EXPECT_EQ(r.lastCardsDescription.at("بی خوابی"), "امشب شب نداریم و مستقیم به روز بعدی میرویم.");
  ASSERT_EQ(r.roleClips.size(), 23u);
  // The key and the clip's field are spelled differently; the pairing is what counts here.
  EXPECT_EQ(r.roleClips.at("Leon"), r.loenAsk);
  EXPECT_EQ(r.roleClips.at("DarksSixSense"), r.darksSixSense);
  // Catches a key that is present but whose clip was not bound.
  for (auto& [key, clip] : r.roleClips) EXPECT_TRUE(clip) << key;

  // Ranked: banner, main panel, matchmaking, and the scenario's roles.
  EXPECT_TRUE(r.mainPanel->active_self());
  EXPECT_TRUE(r._day->object()->active_self());
  EXPECT_EQ(r.time->text, foundation::InternalHelper::SpentTime(0));
  EXPECT_EQ(r.spentTime->text, foundation::InternalHelper::SpentTime(0));
  // Requests arrive over time, so the test waits for the third before counting them by path.
  ASSERT_TRUE(UntilRequests(3));
  // No game id or scenario id is stored by this test, so both paths end in 0.
  EXPECT_EQ(RequestsTo("/api/lobbies/join/0"), 1u);
  EXPECT_EQ(RequestsTo("/api/roles/games/0"), 1u);
  EXPECT_EQ(RequestsTo("/static/banner.png"), 1u);
  auto join = server.requests();
  for (auto& q : join)
    if (q.path == "/api/lobbies/join/0") {
      EXPECT_EQ(q.Header("Authorization"), "Bearer secret-token");
      EXPECT_EQ(q.Header("Accept"), "application/json");
      EXPECT_EQ(q.Header("Access-Control-Allow-Origin"), "*");
    } else if (q.path == "/static/banner.png") {
      EXPECT_FALSE(q.HasHeader("Authorization")) << "pictures go without the token";
    }

  // One music object: the ranked room plays it at 0.8.
  auto music = engine.scenes().FindAllWithTag("Music");
  ASSERT_EQ(music.size(), 1u);
  EXPECT_FLOAT_EQ(music[0]->Get<engine::AudioSource>()->volume, 0.8f);
  // The status bar shows in the room's grey.
  ASSERT_TRUE(bar.last_color());
  EXPECT_EQ(*bar.last_color(), foundation::AndroidUtility::ConvertColorToAndroidColor(r.grey));
  EXPECT_FLOAT_EQ(r.canvasRect.width, 1080);
}

TEST_F(RoomStart, FriendlyStartSilencesTheMusicShowsTheTableCardAndJoinsTheLobby) {
  // All three keys are read during the start, so they have to be stored before the room is
  // entered.
  store.SetInt(keys::kIsFriendly, 1);
  store.SetInt(keys::kGameId, 77);
  // The password holds a space and an ampersand on purpose. In the form body they become %20 and
  // %26; a bare ampersand would end the field after "p w".
  store.SetString(keys::kLobbyPassword, "p w&d");
  LoadingRoom& r = Enter();
  EXPECT_FALSE(r.searching->active_self());
  EXPECT_FALSE(r.card->active_self());
  EXPECT_TRUE(r.playing->active_self());
  EXPECT_FALSE(r.mainPanel->active_self());
  EXPECT_FLOAT_EQ(engine.scenes().FindWithTag("Music")->Get<engine::AudioSource>()->volume, 0.0f);
  ASSERT_TRUE(Until([&] { return RequestsTo("/api/lobbies/join-friendly/77") == 1; }));
  for (auto& q : server.requests())
    if (q.path == "/api/lobbies/join-friendly/77") {
      EXPECT_EQ(q.method, "POST");
      EXPECT_EQ(q.body, "password=p%20w%26d");
    }
  EXPECT_EQ(RequestsTo("/static/banner.png"), 0u) << "no banner in a friendly lobby";
}

TEST_F(RoomStart, ASecondVisitRegistersTheNewControllerAndKeepsTheKeptFields) {
  LoadingRoom& first = Enter();
  EXPECT_EQ(LoadingRoom::instance, &first);
  // Both flags are planted as true, so the second entry can show one kept and the other reset.
  LoadingRoom::_isReady = true;
  LoadingRoom::_canCount = true;
  change.ChangeStatic(ChangeScene::kHomepage);
  // The old controller goes when the scene is swapped, which happens on this tick and not in the
  // call above.
  engine.Tick();
  EXPECT_EQ(LoadingRoom::instance, nullptr) << "the controller left with its scene";
  LoadingRoom& second = Enter();
  EXPECT_EQ(LoadingRoom::instance, &second);
  EXPECT_TRUE(LoadingRoom::_isReady);
  EXPECT_FALSE(LoadingRoom::_canCount);
}

TEST_F(RoomStart, AMusicObjectCarriedOverIsTheOneDestroyedAndTheVolumeStays) {
  auto carried = engine::Object::Create("HomeMusic");
  carried->set_tag("Music");
  carried->Add<engine::AudioSource>().volume = 0.3f;
  engine::Object* kept = engine.scenes().Add(std::move(carried));
  // Marks the object to survive the scene load, so the room finds two Music objects on entry: this
  // one and its own.
  engine.scenes().DontDestroyOnLoad(kept);
  // The plain pointer must not be used once the object is destroyed; this reference can still be
  // asked whether it has expired.
  auto kept_ref = kept->ref();
  store.SetInt(keys::kIsFriendly, 1);  // would silence a lone music object
  Enter();
  engine.Tick();
  EXPECT_TRUE(kept_ref.expired());
  auto music = engine.scenes().FindAllWithTag("Music");
  ASSERT_EQ(music.size(), 1u);
  // Neither the carried object's 0.3 nor the friendly room's silence may show up on the remaining
  // one.
  EXPECT_FLOAT_EQ(music[0]->Get<engine::AudioSource>()->volume, 0.8f) << "left as the scene had it";
}

TEST_F(RoomStart, RankedWaitingTimeGrowsFriendlyDoesNotAndAPhaseCountsBelowZero) {
  // A room still filling up: the player waits.
  Answer("/api/lobbies/join/0", R"({"status":true,"data":{"channel":"room-a","connection":"41",)"
                                R"("current_state":"created","minimum_players":4,"players":[)" +
                                    PlayerJson("41", "Me") + "]}}");
  LoadingRoom& r = Enter();
  Advance(3.5);
  EXPECT_NEAR(r._spentTime, 3.5, 0.05);
  EXPECT_EQ(r.time->text, foundation::InternalHelper::FormatTime(r._spentTime));
  // Persian digits for 00:03; the half second does not show.
  EXPECT_EQ(r.time->text, "۰۰:۰۳");

  // A timed phase for a player in the game counts down through zero.
  LoadingRoom::_inGame = true;
  LoadingRoom::_canCount = true;
  // The same field serves both clocks. While waiting it grows from 0; in a timed phase it falls,
  // here from 1 by 2.5 seconds to -1.5, with no stop at zero.
  r._spentTime = 1;
  // The phase clock writes to the other label, so the waiting text is remembered to show that it
  // stays as it was.
  std::string waiting = r.time->text;
  Advance(2.5);
  EXPECT_NEAR(r._spentTime, -1.5, 0.05);
  EXPECT_EQ(r.spentTime->text, foundation::InternalHelper::SpentTime(r._spentTime));
  EXPECT_EQ(r.time->text, waiting);
}

TEST_F(RoomStart, FriendlyWaitingClockStandsStill) {
  store.SetInt(keys::kIsFriendly, 1);
  LoadingRoom& r = Enter();
  // A text no clock would produce, so even rewriting the same time would be noticed.
  r.time->text = "untouched";
  Advance(2);
  EXPECT_EQ(r._spentTime, 0);
  EXPECT_EQ(r.time->text, "untouched");
}

class Cleaner : public RoomTest {
 protected:
  void SetUp() override {
    // The room is entered first because the entry resets the in-game flag. The state of a running
    // game is then laid over it: four seats, the own one at index 2, alive.
    LoadingRoom& r = Enter();
    LoadingRoom::_maxCharacters = 4;
    r.AddCharacter(4);
    store.SetInt(keys::kCurrentPlayer, 2);
    store.SetInt(keys::kAlive, 1);
    LoadingRoom::_inGame = true;
  }
  engine::Object* Seat(int i, const char* child) { return room()->playersObjects[i]->Find(child); }
};

TEST_F(Cleaner, WithoutAnExileOnlyThePhaseMarksGo) {
  LoadingRoom& r = *room();
  // The phase marks are switched on beforehand, so finding them off shows that the call did it.
  r.counter->SetActive(true);
  r.counter->child(0)->Get<engine::Label>()->text = "3";
  store.SetInt(keys::kVotesFor, 3);
  for (const char* c : {"Ability", "Card", "Speak", "Challenge"}) Seat(1, c)->SetActive(true);
  Seat(1, "Challenge")->Get<engine::Image>()->color = engine::Color::Red();
  r.Cleaner();
  EXPECT_EQ(store.GetInt(keys::kAlive), 1);
  EXPECT_TRUE(LoadingRoom::_inGame);
  EXPECT_FALSE(LoadingRoom::_stop);
  EXPECT_FALSE(r.counter->active_self());
  EXPECT_EQ(r.counter->child(0)->Get<engine::Label>()->text, "0");
  EXPECT_EQ(store.GetInt(keys::kVotesFor), 0);
  // Tells a stored zero from a missing key: the vote count is set back, not deleted.
  EXPECT_TRUE(store.HasKey(keys::kVotesFor));
  // Marks were planted on seat 1 alone, but the cleaning has to leave the whole table in the same
  // state.
  for (int i = 0; i < 4; ++i) {
    for (const char* c : {"Ability", "Card", "Speak", "Challenge"})
      EXPECT_FALSE(Seat(i, c)->active_self()) << c;
    EXPECT_TRUE(Seat(i, "Vote")->Get<engine::Animator>()->GetBool("Ended"));
    EXPECT_TRUE(Seat(i, "Challenge")->Get<engine::Animator>()->GetBool("Ended"));
  }
  EXPECT_EQ(Seat(1, "Challenge")->Get<engine::Image>()->color, engine::Color::White());
}

TEST_F(Cleaner, AnExiledSeatGetsItsGraveAndOnlyTheOwnSuspectEndsTheOwnGame) {
  // The own seat is 2. Exiling seat 1 leaves the own game running, and exiling seat 2 ends it when
  // the stored suspect is also 2. With seat 2 exiled and no suspect stored, the seat gets its
  // grave but the player stays in the game, so the suspect decides and not the exile.
  struct Case {
    int exiled;
    int suspect;  // -1: none stored
    bool own_out;
  } cases[] = {{1, 3, false}, {2, 2, true}, {2, -1, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.exiled);
    store.SetInt(keys::kAlive, 1);
    LoadingRoom::_inGame = true;
    LoadingRoom::_stop = false;
    // Starts at 1 so that the drop to 0, expected when the own player goes out, can be seen.
    LoadingRoom::_temporaryAmount = 1;
    store.SetInt(keys::kExiled, c.exiled);
    if (c.suspect >= 0) store.SetInt(keys::kSuspectID, c.suspect);
    // The seat is given back its living look, since the last two cases use the same seat and the
    // one before has left a grave there.
    Seat(c.exiled, "Avatar")->SetActive(true);
    Seat(c.exiled, "Grave")->SetActive(false);
    Seat(c.exiled, "Role Frame")->SetActive(true);
    room()->Cleaner();
    EXPECT_TRUE(Seat(c.exiled, "Grave")->active_self());
    EXPECT_FALSE(Seat(c.exiled, "Avatar")->active_self());
    EXPECT_FALSE(Seat(c.exiled, "Role Frame")->active_self());
    EXPECT_FALSE(Seat(c.exiled, "Ring")->active_self());
    // The exile is used up by the call in all three cases, whoever was exiled.
    EXPECT_FALSE(store.HasKey(keys::kExiled));
    EXPECT_EQ(store.GetInt(keys::kAlive), c.own_out ? 0 : 1);
    EXPECT_EQ(LoadingRoom::_inGame, !c.own_out);
    EXPECT_EQ(LoadingRoom::_stop, c.own_out);
    EXPECT_EQ(LoadingRoom::_temporaryAmount, c.own_out ? 0 : 1);
    // The suspect is removed along with the own player and otherwise stays in the store.
    EXPECT_EQ(store.HasKey(keys::kSuspectID), c.suspect >= 0 && !c.own_out);
    // A suspect may outlast the call, as 3 does in the first case, so it is deleted here to let a
    // case marked -1 begin without one.
    store.DeleteKey(keys::kSuspectID);
  }
}

TEST_F(Cleaner, TheGunStepHidesTheGun) {
  store.SetString(keys::kStep, "gunup");
  // Shown first, so that finding it hidden is the work of the call.
  room()->Gun->object()->SetActive(true);
  room()->Cleaner();
  EXPECT_FALSE(room()->Gun->object()->active_self());
}

TEST_F(RoomStart, BackLeavesForTheHomeScreenAndForgetsTheSeat) {
  LoadingRoom& r = Enter();
  store.SetString(keys::kStep, "Joined");
  store.SetInt(keys::kCurrentPlayer, 3);
  store.SetString(keys::kChannel, "room-a");
  // The count is taken before leaving, so the report added by the scene change can be told from
  // earlier ones.
  size_t reports = crash.report_count();
  r.Back();
  EXPECT_TRUE(r._back);
  // The keys are gone as soon as the call returns, before the tick that changes the scene.
  for (auto key : keys::kRoomExitRemovals) EXPECT_FALSE(store.HasKey(key)) << key;
  EXPECT_EQ(crash.report_count(), reports + 1);
  EXPECT_NE(crash.last_report().find("Static Scene"), std::string::npos);
  EXPECT_NE(crash.last_report().find("Homepage"), std::string::npos);
  engine.Tick();
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
  EXPECT_EQ(room(), nullptr);
}

TEST_F(RoomStart, QuittingForgetsTheSeat) {
  LoadingRoom& r = Enter();
  store.SetString(keys::kChannel, "room-a");
  store.SetInt(keys::kCurrentPlayer, 1);
  r.OnApplicationQuit();
  for (auto key : keys::kRoomExitRemovals) EXPECT_FALSE(store.HasKey(key)) << key;
  // A tick is given so that a scene change, had one been asked for, would show.
  engine.Tick();
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom") << "quitting changes no scene";
}

}  // namespace
}  // namespace roomtest
