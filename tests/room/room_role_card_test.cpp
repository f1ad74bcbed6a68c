// The role card: every field of the role details record, one and several abilities, the card at the
// start and on return, and the changes of role the server reports during the game.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/records/json_mapping.h"
#include "tests/room/room_roles_support.h"

namespace roomtest {
namespace {

using Models::Response::ParseGeneral;
using room::LoadingRoom;
namespace keys = foundation::keys;

// Feeds roles to a seated player and checks the store keys, LoadingRoom's static counters and the
// panels that result. A role comes in two ways: Fetch() scripts an HTTP answer and runs
// GetRoleDetails(), while a change during the game passes a parsed message straight to NewRole().
// Both need the room that Seated() prepares, with four seats and the own player on seat 1.
// Seated() also leaves any room still open and resets the static state, so one test can call it
// again for each case.
class RoleCard : public RoomTest {
 protected:
  LoadingRoom& Seated() {
    // The counters are static and would otherwise carry over from the room before into the next
    // case.
    LoadingRoom::ResetClassState();
    if (room()) {
      // A room left by an earlier case is closed by going home, and the tick lets the change take
      // effect before Enter() opens a new one.
      change.ChangeStatic(ChangeScene::kHomepage);
      engine.Tick();
    }
    // A ranked search that finds nothing yet (a refused one would go home).
    Answer("/api/lobbies/join/0", R"({"status":true,"data":{}})");
    LoadingRoom& r = Enter();
    Settle();
    LoadingRoom::_maxCharacters = 4;
    r.AddCharacter(4);
    store.SetInt(keys::kCurrentPlayer, 1);
    store.SetInt(keys::kCurrentPlayers, 4);
    return r;
  }
  void Fetch(LoadingRoom& r, const std::string& answer, int status = 200) {
    Answer("/api/roles/details/7", answer, status);
    // Tests call Fetch() more than once, so the wait looks for growth from this count; a fixed
    // number would already be met by an earlier request.
    size_t asked = RequestsTo("/api/roles/details/7");
    // GetRoleDetails() sends nothing until a role id is stored, and 7 matches the path scripted
    // above.
    store.SetInt(keys::kRole_id, 7);
    r.StartRoutine(r.GetRoleDetails());
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/roles/details/7") > asked; }));
    Settle();
  }
  engine::Image* Seat(LoadingRoom& r, int seat, const char* child) {
    return r.playersObjects[seat]->Find<engine::Image>(child);
  }
};

TEST_F(RoleCard, EveryFieldOfTheRoleIsStoredShownAndSetsTheCounters) {
  struct Case {
    std::string side;
    // A pointer to member, because each case gets a new room: r.*c.back reads the sprite from the
    // room at hand.
    std::shared_ptr<engine::Sprite> LoadingRoom::*back;
    engine::Color colour;
  } cases[] = {{"1", &LoadingRoom::whites, LoadingRoom::kWhiteRole},
               {"2", &LoadingRoom::darks, LoadingRoom::kDarkRole},
               {"3", &LoadingRoom::independents, LoadingRoom::kIndependentRole}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    LoadingRoom& r = Seated();
    r.searching->SetActive(true);
    // The three null limits and the three different numbers 3, 1 and 4 make it visible which field
    // ends up in which key and counter.
    const std::string ability = R"({"id":12,"name":"heal","in_game":"نجات","icon":null,"max_use":3,)"
                                R"("usage_per_day":null,"usage_per_night":null,"on_self":null,)"
                                R"("usable_after_night":1,"unable_after_night":4})";
    Fetch(r, R"({"status":true,"data":{"role":{"name":"Doctor","in_game":"دکتر","description":"هر شب یک نفر",)"
             R"("icon":"static/doctor.png","side":")" +
                 c.side + R"(","abilities":[)" + ability + "]}}}");
    EXPECT_EQ(store.GetString(keys::kRoleName), "Doctor");
    EXPECT_EQ(store.GetString(keys::kTitle), "دکتر");
    EXPECT_EQ(store.GetString(keys::kDescription), "هر شب یک نفر");
    EXPECT_EQ(store.GetString(keys::kRoleAvatar), "static/doctor.png");
    EXPECT_EQ(store.GetString(keys::kSide), c.side) << "stored when nothing was";
    EXPECT_EQ(store.GetInt(keys::kAbilities), 1);
    EXPECT_EQ(store.GetInt(keys::kAbilityId), 12);
    EXPECT_EQ(store.GetString(keys::kAbilityName), "heal");
    EXPECT_EQ(store.GetString(keys::kAbilityInGame), "نجات");
    EXPECT_EQ(store.GetInt(keys::kAbilityMax), 3);
    // All three limits are null in the answer, but the day limit is stored as 1000 and the other
    // two as -1000.
    EXPECT_EQ(store.GetInt(keys::kAbilityOnDay), 1000);
    EXPECT_EQ(store.GetInt(keys::kAbilityOnNight), -1000) << "one ability: absent is stored as -1000";
    EXPECT_EQ(store.GetInt(keys::kAbilityOnSelf), -1000);
    EXPECT_EQ(LoadingRoom::_perNightAmount, 1000) << "but counts as 1000";
    EXPECT_EQ(LoadingRoom::_onSelfAmount, 1000);
    EXPECT_EQ(LoadingRoom::_usageAmount, 3);
    // usable_after_night 1 becomes _unableBefore and unable_after_night 4 becomes _unableAfter,
    // both without an offset.
    EXPECT_EQ(LoadingRoom::_unableBefore, 1);
    EXPECT_EQ(LoadingRoom::_unableAfter, 4);
    // With a single ability this counter stays 0 although the stored count is 1; the role with
    // four abilities below sets both to 4.
    EXPECT_EQ(LoadingRoom::_abilities, 0);
    EXPECT_EQ(r.abilityCard->Find<engine::Label>("Text")->text, "نجات");
    EXPECT_EQ(r.abilityCard->Find<engine::Label>("Text")->color, c.colour);
    EXPECT_FALSE(r.abilityCard->Get<engine::Button>()->interactable);
    EXPECT_EQ(Seat(r, 1, "Role Frame")->color, c.colour);
    EXPECT_EQ(r.title->text, "دکتر");
    EXPECT_EQ(r.ingameTitle->text, "دکتر");
    EXPECT_EQ(r.description->text, "هر شب یک نفر");
    EXPECT_EQ(r.cardBack->sprite, r.*c.back);
    EXPECT_EQ(r.ingameCardBack->sprite, r.*c.back);
    EXPECT_FALSE(r.searching->active_self());
    EXPECT_TRUE(r.card->active_self());
    EXPECT_FALSE(r.playing->active_self());
    EXPECT_EQ(store.GetString(keys::kStep), "GetRole");
    EXPECT_EQ(r.card->Get<engine::Animator>()->current_state, "Show");
  }
}

TEST_F(RoleCard, TheStoredSideWinsAndAReturningPlayerGoesStraightToTheTable) {
  LoadingRoom& r = Seated();
  // The answer says side "1", so the dark card back can only come from this stored "2".
  store.SetString(keys::kSide, "2");
  // This step sends the player to the table instead of the card, and is itself replaced by
  // "GetRole" in the end.
  store.SetString(keys::kStep, "Returned");
  Fetch(r, RoleAnswer(RoleJson("Citizen", "1", {})));
  EXPECT_EQ(store.GetString(keys::kSide), "2");
  EXPECT_EQ(r.cardBack->sprite, r.darks);
  EXPECT_EQ(store.GetInt(keys::kAbilities), 0);
  EXPECT_TRUE(r.playing->active_self());
  EXPECT_FALSE(r.card->active_self());
  EXPECT_EQ(store.GetString(keys::kStep), "GetRole");
}

TEST_F(RoleCard, FourAbilitiesFillThreeSlotsAndAFailedFetchKeepsThePreviousRole) {
  LoadingRoom& r = Seated();
  Fetch(r, RoleAnswer(RoleJson("Godfather", "2",
                               {{.name = "shot", .per_night = 1},
                                {.name = "sixsense", .max_use = 1, .always_usable = 1},
                                {.name = "buy", .max_use = 1},
                                {.name = "extra", .max_use = 1}})));
  // Both counts keep the full 4, though only three slots exist. Code that walks the slots by these
  // counts has to stop at three.
  EXPECT_EQ(LoadingRoom::_abilities, 4);
  EXPECT_EQ(store.GetInt(keys::kAbilities), 4);
  EXPECT_TRUE(LoadingRoom::_hasSidedAbility);
  EXPECT_TRUE(r.ability3->active_self());
  // A fetched role renames each slot object after its ability; NewRole() keeps the slot names, as
  // the Sherlock case below shows.
  EXPECT_EQ(r.ability3->name(), "buy");
  EXPECT_EQ(r.ability1->Find<engine::Label>("Text")->text, "توانایی shot");
  // Ability keys count from 0, so index 3 is the fourth ability, the one that gets no slot.
  EXPECT_FALSE(store.HasKey(keys::AbilityName(3)));
  EXPECT_FALSE(r.abilityCard->active_self());

  // A failed request leaves the keys; the card still shows them.
  store.SetString(keys::kStep, "in_game");
  Fetch(r, "{}", 500);
  EXPECT_EQ(store.GetString(keys::kRoleName), "Godfather");
  EXPECT_EQ(store.GetString(keys::kStep), "GetRole");
  EXPECT_TRUE(r.card->active_self());
}

TEST_F(RoleCard, TheFetchWaitsForARoleId) {
  LoadingRoom& r = Seated();
  Answer("/api/roles/details/9", RoleAnswer(RoleJson("Citizen", "1", {})));
  r.StartRoutine(r.GetRoleDetails());
  // Two seconds without a request show that the routine is waiting. Storing the id afterwards is
  // enough to release it; it is not started again.
  Advance(2);
  EXPECT_EQ(RequestsTo("/api/roles/details/9"), 0u);
  store.SetInt(keys::kRole_id, 9);
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/roles/details/9") == 1; }));
}

TEST_F(RoleCard, ChangesOfRoleReSideTheTableAndTheAbilities) {
  // currentOrder 1 is the own seat set up by Seated(), so the change applies to this player.
  auto message = [](const std::string& role) {
    return ParseGeneral(R"({"status":true,"data":{"currentOrder":1,"role":)" + role + "}}");
  };
  {
    SCOPED_TRACE("bought by the mafia");
    LoadingRoom& r = Seated();
    store.SetString(keys::kSide, "1");
    store.SetString(keys::kRoleName, "Citizen");
    // Team mates are stored by seat as words, "dark" or "white", while the own side is a digit: a
    // message with "dark" gives "2" here and "white" gives "1" in the next case.
    store.SetString(keys::Player(3), "dark");
    store.SetString(keys::Player(2), "white");
    r.NewRole(message(R"({"name":"Mafia","in_game":"مافیا","icon":null,"side":"dark","abilities":[)" +
                      AbilityJson({.name = "shot", .per_night = 1}, 1) + "]}"),
              "Bought");
    EXPECT_EQ(store.GetString(keys::kSide), "2");
    EXPECT_EQ(store.GetString(keys::Player(1)), "dark");
    EXPECT_EQ(store.GetString(keys::kRoleName), "Mafia");
    EXPECT_EQ(r.cardBack->sprite, r.darks);
    EXPECT_EQ(r.notificationText->text, "شما خریداری شدید!");
    EXPECT_TRUE(r.notification->active_self());
    // Seat 1 is the player himself and seat 3 the dark team mate; a player who has just joined the
    // mafia sees both.
    for (int seat : {1, 3}) {
      EXPECT_TRUE(r.playersObjects[seat]->Find("Role Frame")->active_self()) << seat;
      EXPECT_FALSE(r.playersObjects[seat]->Find("Avatar")->active_self()) << seat;
      EXPECT_EQ(Seat(r, seat, "NoFrame")->color, LoadingRoom::kDarkRole) << seat;
    }
    EXPECT_FALSE(r.playersObjects[2]->Find("Role Frame")->active_self()) << "a citizen stays hidden";
    EXPECT_EQ(LoadingRoom::_remainAbilities, 1);
    EXPECT_TRUE(r.card->active_self());
    EXPECT_FALSE(r.playing->active_self());
  }
  {
    SCOPED_TRACE("face off to a citizen's role");
    LoadingRoom& r = Seated();
    store.SetString(keys::kSide, "2");
    store.SetString(keys::Player(0), "dark");
    // A value that no set-up here produces, so the 0 expected below proves that the counter was
    // written and not merely left alone.
    LoadingRoom::_remainAbilities = 5;
    r.NewRole(message(RoleJson("Detective", "white", {{.name = "inspection", .per_night = 1}})), "FaceOff");
    EXPECT_EQ(store.GetString(keys::kSide), "1");
    EXPECT_EQ(r.cardBack->sprite, r.whites);
    EXPECT_EQ(Seat(r, 1, "Role Frame")->color, LoadingRoom::kWhiteRole);
    EXPECT_FALSE(r.playersObjects[0]->Find("Role Frame")->active_self()) << "no team to see any more";
    EXPECT_EQ(LoadingRoom::_remainAbilities, 0) << "the set-up's value, not the ability count";
    for (auto* seat : r.playersObjects) EXPECT_FALSE(seat->Get<engine::Button>()->interactable);
  }
  {
    SCOPED_TRACE("Nostra joins the mafia");
    LoadingRoom& r = Seated();
    r.NewRole(message(RoleJson("Nostra", "dark", {{.name = "nostrainquiry", .max_use = 3}})), "Nostra Dark");
    // The message says "dark", yet Nostra keeps side "3"; only the frame takes the dark colour.
    EXPECT_EQ(store.GetString(keys::kSide), "3");
    EXPECT_EQ(Seat(r, 1, "Role Frame")->color, LoadingRoom::kDarkRole);
    EXPECT_EQ(Seat(r, 1, "NoFrame")->color, engine::Color::White()) << "not of the dark side: faces only";
    EXPECT_TRUE(r.additionalBox->active_self());
    EXPECT_TRUE(r.additionalBox->Find("Nostra/Dark")->active_self());
  }
  {
    SCOPED_TRACE("Sherlock takes a role of several abilities");
    LoadingRoom& r = Seated();
    r.NewRole(message(RoleJson("Godfather", "dark",
                               {{.name = "shot", .per_night = 1}, {.name = "sixsense", .max_use = 1}})),
              "SherlockSixSense");
    EXPECT_TRUE(r.ability2->active_self());
    EXPECT_EQ(r.ability2->name(), "Ability2") << "a change of role keeps the slot names";
    // Two abilities give 2 here and one gave 1 to the bought player, but the face-off left 0: what
    // this counter holds depends on the kind of change.
    EXPECT_EQ(LoadingRoom::_remainAbilities, 2);
    EXPECT_EQ(LoadingRoom::_currentAvailableAmount, 1);
  }
  {
    SCOPED_TRACE("no role: nothing changes");
    LoadingRoom& r = Seated();
    store.SetString(keys::kSide, "1");
    // A message without a role has to leave both side and notification alone, so NewRole() must
    // check for the record before it writes anything.
    r.NewRole(ParseGeneral(R"({"status":true,"data":{"currentOrder":1}})"), "Bought");
    EXPECT_EQ(store.GetString(keys::kSide), "1");
    EXPECT_NE(r.notificationText->text, "شما خریداری شدید!");
  }
}

TEST_F(RoleCard, ASetUpReplacesTheSlotHandlersOfTheRoleBefore) {
  LoadingRoom& r = Seated();
  auto two = RoleJson("Godfather", "2", {{.name = "shot", .per_night = 1}, {.name = "sixsense", .max_use = 1}});
  Fetch(r, RoleAnswer(two));
  Fetch(r, RoleAnswer(two));
  // The second set-up adds its handler to the same button. Without removing the first, the count
  // would be 2 and one press would act twice.
  EXPECT_EQ(r.ability1->Get<engine::Button>()->onClick.listener_count(), 1u);
}

TEST_F(RoleCard, ShowingTheRolesTwiceReturnsEveryFrameToItsFirstState) {
  LoadingRoom& r = Seated();
  auto* show = r.watcherPanel->Find<engine::Button>("Show");
  auto frames = [&] {
    std::vector<bool> v;
    for (auto* seat : r.playersObjects) v.push_back(seat->Find("Role Frame")->active_self());
    return v;
  };
  auto before = frames();
  r.ShowRoles(show);
  // The same call shows and hides: the first turns all four frames on, the second turns all four
  // off, and the button's colour follows.
  EXPECT_EQ(frames(), std::vector<bool>(4, true));
  EXPECT_EQ(show->object()->Get<engine::Image>()->color, show->disabled_color);
  r.ShowRoles(show);
  EXPECT_EQ(frames(), std::vector<bool>(4, false));
  EXPECT_EQ(show->object()->Get<engine::Image>()->color, show->normal_color);
  // Rules out that the frames were on from the start, in which case the first call would have
  // proved nothing.
  EXPECT_NE(before, std::vector<bool>(4, true));
  r.ShowCard();
  EXPECT_TRUE(r.ScrollViewParent->active_self());
}

}  // namespace
}  // namespace roomtest
