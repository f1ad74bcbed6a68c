// The role card's reveal under the virtual clock: the card appears with the welcome narration, is put
// away after 15 seconds, and a ranked client asks the server to start once, even when the game's
// start fetches the role again.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "room/room_reveal.h"
#include "tests/room/room_roles_support.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
using room::TitleChanger;
namespace keys = foundation::keys;

class Reveal : public RoomTest {
 protected:
  LoadingRoom& Seated(bool friendly) {
    // A ranked search that finds nothing yet (a refused one would go home).
    Answer("/api/lobbies/join/0", R"({"status":true,"data":{}})");
    LoadingRoom& r = Enter();
    Settle();
    LoadingRoom::_maxCharacters = 3;
    r.AddCharacter(3);
    // A friendly room as the reveal sees it (entering one is the entry's tests' business).
    if (friendly) store.SetInt(keys::kIsFriendly, 1);
    store.SetString(keys::kChannel, "room-a");
    store.SetInt(keys::kCurrentPlayer, 1);
    store.SetInt(keys::kCurrentPlayers, 3);
    Answer("/api/roles/details/7", RoleAnswer(RoleJson("Doctor", "1", {{.name = "heal", .per_night = 1}}, "دکتر")));
    Answer("/api/lobbies/start/room-a", R"({"status":true,"data":{"response":"ok"}})");
    return r;
  }
  void FetchRole(LoadingRoom& r) {
    size_t asked = RequestsTo("/api/roles/details/7");
    store.SetInt(keys::kRole_id, 7);
    r.StartRoutine(r.GetRoleDetails());
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/roles/details/7") > asked; }));
    Settle();
  }
  size_t StartRequests() {
    Settle();
    return RequestsTo("/api/lobbies/start/room-a");
  }
};

TEST_F(Reveal, ARankedCardWelcomesHidesAfterFifteenSecondsAndAsksToStartOnce) {
  LoadingRoom& r = Seated(false);
  ASSERT_NE(r.card->Get<TitleChanger>(), nullptr) << "the card carries its reveal";
  store.SetInt(keys::kSilenced, 1);
  store.SetInt(keys::kLocked, 1);
  FetchRole(r);
  EXPECT_TRUE(r.card->active_self());
  EXPECT_EQ(r.title->text, "دکتر");
  EXPECT_EQ(store.GetString(keys::kStep), "GetRole");
  EXPECT_EQ(r.Vocal->clip ? r.Vocal->clip->name : "", "welcomeSound");
  EXPECT_TRUE(r.Vocal->isPlaying());

  Advance(14.8);
  EXPECT_TRUE(r.card->active_self()) << "fifteen seconds to read the card";
  EXPECT_EQ(StartRequests(), 0u);
  Advance(0.6);  // the card goes at 15 s and its "HideCard" animation plays its length
  EXPECT_FALSE(r.card->active_self());
  EXPECT_TRUE(r.playing->active_self());
  EXPECT_EQ(r.title->text, "***********");
  EXPECT_EQ(store.GetString(keys::kStep), "InGame");
  EXPECT_EQ(StartRequests(), 1u);
  EXPECT_FALSE(store.HasKey(keys::kSilenced));
  EXPECT_FALSE(store.HasKey(keys::kLocked));
  EXPECT_TRUE(r.card->Get<TitleChanger>()->revealed());

  // Every client asked: the game's "Start" fetches the role again. The card is not shown twice.
  FetchRole(r);
  EXPECT_FALSE(r.card->active_self());
  EXPECT_TRUE(r.playing->active_self());
  EXPECT_EQ(store.GetString(keys::kStep), "InGame");
  Advance(20);
  EXPECT_EQ(StartRequests(), 1u);
}

TEST_F(Reveal, AFriendlyCardIsPutAwayWithoutAStartRequest) {
  LoadingRoom& r = Seated(true);
  FetchRole(r);
  EXPECT_TRUE(r.card->active_self());
  Advance(15.5);
  EXPECT_FALSE(r.card->active_self());
  EXPECT_TRUE(r.playing->active_self());
  EXPECT_EQ(store.GetString(keys::kStep), "InGame");
  EXPECT_EQ(StartRequests(), 0u);
}

TEST_F(Reveal, ACardShownAgainLaterIsSilentAndOnlySwitchesThePanels) {
  LoadingRoom& r = Seated(false);
  store.SetString(keys::kStep, "talking");
  r.Vocal->clip = nullptr;
  r.card->SetActive(true);
  r.card->Get<engine::Animator>()->Play("Show");
  engine.Tick();
  EXPECT_EQ(r.Vocal->clip, nullptr) << "no welcome outside the reveal";
  Advance(15.5);
  EXPECT_FALSE(r.card->active_self());
  EXPECT_TRUE(r.playing->active_self());
  EXPECT_EQ(r.title->text, "***********");
  EXPECT_EQ(store.GetString(keys::kStep), "talking");
  EXPECT_EQ(StartRequests(), 0u);
}

TEST_F(Reveal, AFailedStartRequestEndsTheRoutine) {
  LoadingRoom& r = Seated(false);
  Answer("/api/lobbies/start/room-a", "{}", 503);
  FetchRole(r);
  Advance(15.5);
  EXPECT_EQ(StartRequests(), 1u);
  EXPECT_EQ(store.GetString(keys::kStep), "InGame");
  Advance(20);
  EXPECT_EQ(StartRequests(), 1u) << "no retry";
}

}  // namespace
}  // namespace roomtest
