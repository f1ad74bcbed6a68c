// Night targets per role: the role comes from the role details endpoint through the role card, the
// night opens the own abilities, and the table shows which seats react; each click sends its act
// once to the loopback server and spends its charge.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "engine/scene_manager.h"
#include "tests/room/room_roles_support.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

const std::string kDoctor = RoleJson("Doctor", "1", {{.name = "heal", .per_night = 1, .on_self = 1}});
const std::string kTwoHeals = RoleJson("Doctor", "1", {{.name = "heal", .per_night = 2, .on_self = 1}});
const std::string kDetective = RoleJson("Detective", "1", {{.name = "inspection", .per_night = 1}});
const std::string kMafia = RoleJson("Mafia", "2", {{.name = "shot", .per_night = 1}});
const std::string kLeon = RoleJson("Leon", "1", {{.name = "leonshot", .per_night = 1, .max_use = 2}});
const std::string kConstantine =
    RoleJson("Constantine", "1", {{.name = "reborn", .max_use = 1, .usable_after_night = 2}});
const std::string kShortLived = RoleJson("Jack", "3", {{.name = "jackshot", .per_night = 1, .unable_after_night = 2}});
const std::string kGodfather =
    RoleJson("Godfather", "2",
             {{.name = "shot", .per_night = 1},
              {.name = "sixsense", .max_use = 1, .always_usable = 1},
              {.name = "buy", .max_use = 1, .always_usable = 1}});
const std::string kZodiak =
    RoleJson("Zodiak", "3", {{.name = "zodiakshot", .per_night = 1}, {.name = "zodiakletter", .max_use = 3}});

class NightTargets : public RoomTest {
 protected:
  // A fresh room of six seats (NightStates) whose own role is `role`, fetched by the role card.
  LoadingRoom& Seated(const std::string& role, const std::string& side, int round) {
    LoadingRoom::ResetClassState();
    if (room()) {
      change.ChangeStatic(ChangeScene::kHomepage);
      engine.Tick();
    }
    // A ranked search that finds nothing yet (a refused one would go home).
    Answer("/api/lobbies/join/0", R"({"status":true,"data":{}})");
    LoadingRoom& r = Enter();
    Settle();
    LoadingRoom::_maxCharacters = 6;
    r.AddCharacter(6);
    store.SetString(keys::kChannel, "room-a");
    store.SetInt(keys::kCurrentPlayer, kOwnSeat);
    store.SetInt(keys::kCurrentPlayers, 6);
    store.SetInt(keys::kAlive, 1);
    store.SetString(keys::kSide, side);
    store.SetInt(keys::kScenarioId, 3);
    for (int s = 0; s < 6; ++s) store.SetString(keys::PlayerState(s), NightStates()[s]);
    store.SetInt(keys::kRole_id, 7);
    Answer("/api/roles/details/7", RoleAnswer(role));
    size_t asked = RequestsTo("/api/roles/details/7");
    r.StartRoutine(r.GetRoleDetails());
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/roles/details/7") > asked; }));
    Settle();
    LoadingRoom::_currentRound = round;
    // The game's first step hands out the self uses.
    LoadingRoom::_currentOnSelf = LoadingRoom::_onSelfAmount;
    mark_ = server.request_count();
    return r;
  }
  std::set<int> Reacting(LoadingRoom& r) {
    std::set<int> seats;
    for (size_t s = 0; s < r.playersObjects.size(); ++s) {
      auto* b = r.playersObjects[s]->Get<engine::Button>();
      if (b->interactable && b->onClick.listener_count() > 0) seats.insert(static_cast<int>(s));
    }
    return seats;
  }
  std::set<int> Ringed(LoadingRoom& r) {
    std::set<int> seats;
    for (size_t s = 0; s < r.playersObjects.size(); ++s)
      if (r.playersObjects[s]->Find("TargetRing")->active_self()) seats.insert(static_cast<int>(s));
    return seats;
  }
  void Click(LoadingRoom& r, int seat) { EXPECT_TRUE(r.playersObjects[seat]->Get<engine::Button>()->Click()) << seat; }
  // The decision requests since the table was set, once every transfer has ended; sorted, since
  // requests in flight together arrive in any order.
  std::vector<std::string> Sent() {
    Settle();
    std::vector<std::string> paths;
    auto all = server.requests();
    for (size_t i = mark_; i < all.size(); ++i)
      if (all[i].path.rfind("/api/lobbies/action/", 0) == 0) paths.push_back(all[i].path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  size_t mark_ = 0;
};

TEST_F(NightTargets, EachRoleReachesTheSeatsItMayOnItsNight) {
  struct Case {
    const char* what;
    const std::string& role;
    std::string side;
    int round;
    std::function<void()> before;
    std::set<int> reach;
  } cases[] = {
      {"a doctor saves anyone in the game or finished, himself too", kDoctor, "1", 1, nullptr, {0, 1, 4, 5}},
      {"a doctor whose self-save is spent", kDoctor, "1", 1, [] { LoadingRoom::_currentOnSelf = 0; }, {0, 4, 5}},
      {"the mafia may aim at its own seat without self uses", kMafia, "2", 1,
       [] { LoadingRoom::_currentOnSelf = 0; }, {0, 1, 4, 5}},
      {"Constantine sleeps before his night", kConstantine, "1", 1, nullptr, {}},
      {"Constantine reaches only the players out of the game", kConstantine, "1", 2, nullptr, {2, 3, 4}},
      {"Leon without bullets", kLeon, "1", 1, [] { LoadingRoom::_usageAmount = 0; }, {}},
      {"a locked detective", kDetective, "1", 1, [this] { store.SetInt(keys::kLocked, 1); }, {}},
      {"a detective locked for good", kDetective, "1", 1, [this] { store.SetInt(keys::kForeverLocked, 1); }, {}},
      {"a detective locked by Sherlock", kDetective, "1", 1, [this] { store.SetInt(keys::kSherlockLocked, 1); }, {}},
      {"a lock stored as 0 does not lock", kDetective, "1", 1, [this] { store.SetInt(keys::kLocked, 0); },
       {0, 1, 4, 5}},
      {"a dead detective", kDetective, "1", 1, [this] { store.SetInt(keys::kAlive, 0); }, {}},
      {"a dead player holding a card's charge", kDetective, "1", 1,
       [this] {
         store.SetInt(keys::kAlive, 0);
         LoadingRoom::_temporaryAmount = 1;
         LoadingRoom::_currentOnSelf = 0;
       },
       {0, 4, 5}},
      {"an ability over after night 2, on night 3", kShortLived, "3", 3, nullptr, {}},
      {"the same with a one-night charge", kShortLived, "3", 3, [] { LoadingRoom::_temporaryAmount = 1; },
       {0, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.DeleteKey(keys::kLocked);
    store.DeleteKey(keys::kForeverLocked);
    store.DeleteKey(keys::kSherlockLocked);
    LoadingRoom& r = Seated(c.role, c.side, c.round);
    if (c.before) c.before();
    r.OpenOwnAbilities();
    EXPECT_EQ(Reacting(r), c.reach);
    EXPECT_EQ(Ringed(r), c.reach) << "the seats that take the click are ringed";
    if (!c.reach.empty() && c.role == kDoctor) {
      // A killed seat stays clickable for a normal ability but does nothing.
      auto* killed = r.playersObjects[2]->Get<engine::Button>();
      EXPECT_TRUE(killed->interactable);
      EXPECT_EQ(killed->onClick.listener_count(), 0u);
    }
    if (c.reach.empty()) {
      for (auto* seat : r.playersObjects) EXPECT_FALSE(seat->Get<engine::Button>()->interactable);
    }
  }
}

TEST_F(NightTargets, EachClickSendsItsActOnceAndSpendsItsCharge) {
  struct Case {
    const char* what;
    const std::string& role;
    std::string side;
    int round;
    std::vector<int> clicks;
    std::vector<std::string> sent;
    std::set<int> reach_after;
    int uses_left;
  } cases[] = {
      {"the doctor's one save a night", kDoctor, "1", 1, {5}, {"/api/lobbies/action/room-a/heal/1/5"}, {}, 999},
      {"two saves a night, one seat each", kTwoHeals, "1", 1, {0, 5},
       {"/api/lobbies/action/room-a/heal/1/0", "/api/lobbies/action/room-a/heal/1/5"}, {}, 998},
      {"the mafia shoots its own seat", kMafia, "2", 1, {1}, {"/api/lobbies/action/room-a/shot/1/1"}, {}, 999},
      {"Leon keeps his second bullet", kLeon, "1", 1, {0}, {"/api/lobbies/action/room-a/leonshot/1/0"}, {}, 1},
      {"Constantine brings back an exiled player", kConstantine, "1", 2, {3},
       {"/api/lobbies/action/room-a/reborn/1/3"}, {}, 0},
      {"a finished player takes the revival but hears nothing", kConstantine, "1", 2, {4}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadingRoom& r = Seated(c.role, c.side, c.round);
    r.OpenOwnAbilities();
    for (int seat : c.clicks) Click(r, seat);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Reacting(r), c.reach_after);
    EXPECT_EQ(Ringed(r), c.reach_after);
    EXPECT_EQ(LoadingRoom::_usageAmount, c.uses_left);
    EXPECT_TRUE(LoadingRoom::_abilityUsed) << "the night's uses are spent";
    EXPECT_EQ(r.Vocal->clip, r.Understood);
    EXPECT_FALSE(store.HasKey(keys::kCurrentAbilityName));
  }
}

TEST_F(NightTargets, TheGodfatherPicksASlotThenGuessesARoleFromTheServersList) {
  Answer("/api/roles/sixsense/games/3",
         R"({"status":true,"data":{"roles":[{"name":"Doctor","in_game":"دکتر","icon":null},)"
         R"({"name":"Detective","in_game":"کارآگاه","icon":null}]}})");
  LoadingRoom& r = Seated(kGodfather, "2", 1);
  EXPECT_EQ(store.GetInt(keys::kAbilities), 3);
  EXPECT_EQ(LoadingRoom::_abilities, 3);
  EXPECT_TRUE(LoadingRoom::_hasSidedAbility);
  EXPECT_EQ(r.ability2->name(), "sixsense");
  EXPECT_EQ(store.GetString(keys::AbilityName(2)), "buy");
  EXPECT_EQ(store.GetInt(keys::AbilityMax(1)), 1);
  EXPECT_EQ(store.GetInt(keys::AbilityOnNight(1)), 1000) << "several abilities: absent means 1000";
  // The choices from the server's list.
  std::vector<engine::Object*> choices;
  for (auto& child : r.rolesScrollView->children())
    if (child.get() != r.roleButton && child->active_self()) choices.push_back(child.get());
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0]->name(), "Doctor");
  EXPECT_EQ(choices[1]->Find<engine::Label>("Text")->text, "کارآگاه");

  r.OpenOwnAbilities();
  EXPECT_TRUE(r.abilityBox->active_self());
  EXPECT_TRUE(Reacting(r).empty()) << "nothing before a slot is picked";
  EXPECT_TRUE(r.ability2->Get<engine::Button>()->Click());
  EXPECT_EQ(r.ability2->Get<engine::Image>()->color, LoadingRoom::kWhiteRole) << "a used slot turns grey";
  EXPECT_FALSE(r.ability2->Get<engine::Button>()->interactable);
  EXPECT_FALSE(r.abilityBox->active_self());
  EXPECT_EQ(Reacting(r), (std::set<int>{0, 1, 4, 5}));

  Click(r, 5);
  EXPECT_TRUE(Sent().empty()) << "a guess waits for the role";
  EXPECT_EQ(store.GetInt(keys::kSixSensed), 5);
  EXPECT_TRUE(r.additionalBox->active_self());
  EXPECT_TRUE(r.additionalBox->Find("Godfather")->active_self());
  EXPECT_TRUE(r.abilityBox->active_self()) << "another sided ability is left";

  EXPECT_TRUE(choices[0]->Get<engine::Button>()->Click());
  EXPECT_EQ(Sent(), std::vector<std::string>{"/api/lobbies/action/room-a/sixsense/1/5/Doctor"});
  EXPECT_FALSE(r.additionalBox->active_self());
  EXPECT_FALSE(store.HasKey(keys::kSixSensed));

  // The role fetched again lists each choice once.
  r.StartRoutine(r.SixSense());
  Settle();
  size_t listed = 0;
  for (auto& child : r.rolesScrollView->children())
    if (child.get() != r.roleButton && !child->pending_destroy()) ++listed;
  EXPECT_EQ(listed, 2u);
}

TEST_F(NightTargets, ZodiaksLetterSlotOpensTheLetterInsteadOfTargets) {
  LoadingRoom& r = Seated(kZodiak, "3", 2);
  r.OpenOwnAbilities();
  int remain = LoadingRoom::_remainAbilities;
  EXPECT_TRUE(r.ability2->Get<engine::Button>()->Click());
  EXPECT_EQ(LoadingRoom::_remainAbilities, remain - 1);
  EXPECT_TRUE(r.additionalBox->active_self());
  EXPECT_TRUE(r.additionalBox->Find("Zodiak")->active_self());
  EXPECT_TRUE(Reacting(r).empty());
  // The shot slot opens targets.
  EXPECT_TRUE(r.ability1->Get<engine::Button>()->Click());
  EXPECT_EQ(Reacting(r), (std::set<int>{0, 4, 5}));
  Click(r, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"/api/lobbies/action/room-a/zodiakshot/1/0"});
}

TEST_F(NightTargets, ALastCardReachesPlayersInTheGameAndIsPutAwayAfterItsClick) {
  LoadingRoom& r = Seated(kDetective, "1", 1);
  r.lastCardsBox->SetActive(true);
  r.finalLastCard->SetActive(true);
  store.SetInt(keys::kAlive, 0);  // the exiled suspect
  store.SetString(keys::kCurrentAbilityName, "silence");
  LoadingRoom::_temporaryAmount = 1;
  LoadingRoom::_currentOnSelf = 0;
  r.LinkPlayersNightVoid(true, false, false, "2");
  EXPECT_EQ(store.GetInt(keys::kSelectedCard), 2);
  EXPECT_EQ(Reacting(r), (std::set<int>{0, 4, 5}));
  Click(r, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"/api/lobbies/action/room-a/silence/1/0"});
  EXPECT_TRUE(Reacting(r).empty());
  EXPECT_FALSE(r.lastCards[2]->object()->active_self());
  EXPECT_FALSE(r.lastCardsBox->active_self());
  EXPECT_FALSE(r.finalLastCard->active_self());
  EXPECT_FALSE(store.HasKey(keys::kSelectedCard));
  EXPECT_EQ(LoadingRoom::_temporaryAmount, 0);
}

TEST_F(NightTargets, ClosingTheAbilitiesLocksTheTableOrBlackensTheSlots) {
  LoadingRoom& r = Seated(kDoctor, "1", 1);
  r.OpenOwnAbilities();
  EXPECT_FALSE(Reacting(r).empty());
  r.CloseOwnAbilities();
  EXPECT_TRUE(Reacting(r).empty());

  LoadingRoom& g = Seated(kGodfather, "2", 1);
  g.CloseOwnAbilities();
  EXPECT_TRUE(g.abilityBox->active_self());
  EXPECT_EQ(LoadingRoom::_remainAbilities, 2);
  for (engine::Object* slot : {g.ability1, g.ability2, g.ability3}) {
    EXPECT_EQ(slot->Get<engine::Image>()->color, engine::Color::Black());
    EXPECT_FALSE(slot->Get<engine::Button>()->interactable);
  }
}

}  // namespace
}  // namespace roomtest
