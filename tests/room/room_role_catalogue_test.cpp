// The role card against the real game server's catalogue: the seeded Godfather's three abilities fill
// the three slots, and his sixth sense offers the scenario's roles outside the mafia.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "tests/room/room_fixture.h"
#include "tests/support/server/game_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

class CatalogueRole : public RoomTest {
 protected:
  CatalogueRole() {
    context.base_address = game.base();
    store.SetString(keys::kToken, me.token);
    store.SetInt(keys::kId, static_cast<int32_t>(me.id));
    store.SetInt(keys::kIsFriendly, 1);  // no ranked search; the card is what is under test
    store.SetInt(keys::kGameId, 999999);
  }
  void TearDown() override { EndScene(); }
  testsupport::GameServer game;
  testsupport::Account me = game.SignIn("من");
};

TEST_F(CatalogueRole, TheSeededGodfatherGetsThreeSlotsAndGuessesAmongTheOtherSides) {
  LoadingRoom& r = Enter();
  Settle();
  LoadingRoom::_maxCharacters = 3;
  r.AddCharacter(3);
  store.SetInt(keys::kCurrentPlayer, 0);
  store.SetInt(keys::kScenarioId, 1);  // the classic scenario
  store.SetInt(keys::kRole_id, 17);    // the Godfather of the catalogue
  r.StartRoutine(r.GetRoleDetails());
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kRoleName) == "Godfather"; }));
  EXPECT_EQ(store.GetString(keys::kTitle), "پدرخوانده");
  EXPECT_EQ(store.GetString(keys::kSide), "2");
  EXPECT_EQ(store.GetInt(keys::kAbilities), 3);
  EXPECT_EQ(r.ability1->name(), "shot");
  EXPECT_EQ(r.ability2->name(), "sixsense");
  EXPECT_EQ(r.ability3->name(), "buy");
  EXPECT_TRUE(LoadingRoom::_hasSidedAbility);
  EXPECT_EQ(store.GetInt(keys::AbilityOnNight(0)), 1);
  EXPECT_EQ(store.GetInt(keys::AbilityMax(1)), 1);

  std::vector<std::string> choices;
  ASSERT_TRUE(Until([&] {
    choices.clear();
    for (auto& child : r.rolesScrollView->children())
      if (child.get() != r.roleButton && child->active_self()) choices.push_back(child->name());
    return !choices.empty();
  }));
  for (const char* dark : {"Godfather", "Mafia", "Nostra"})
    EXPECT_EQ(std::count(choices.begin(), choices.end(), dark), 0) << dark;
  for (const char* other : {"Doctor", "Detective", "Citizen"})
    EXPECT_EQ(std::count(choices.begin(), choices.end(), other), 1) << other;
}

}  // namespace
}  // namespace roomtest
