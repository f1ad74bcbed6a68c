// Night targets on the real path: the role comes from the role details endpoint, the citizens' and
// the mafia's night steps arrive from the step script through a real broker as the game server's
// user, and a click on a lit seat sends the decision to the loopback server.
#include <gtest/gtest.h>

#include <set>

#include "engine/scene_manager.h"
#include "tests/room/phase_room.h"
#include "tests/room/room_roles_support.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

class NightOnScript : public PhaseRoom {
 protected:
  // The room fetches the role card itself: each Entered (the join's and the connection roster
  // fetch's) locks the table a seat a frame, then waits for the dealt role.
  void FetchRole(LoadingRoom& r, const std::string& role) {
    Answer("/api/roles/details/7", RoleAnswer(role));
    for (size_t f = 0; f <= r.playersObjects.size(); ++f) engine.Tick();
    store.SetInt(keys::kRole_id, 7);
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/roles/details/7") > 0; }));
    Settle();
    EXPECT_EQ(RequestsTo("/api/roles/details/7"), 2u) << "one card fetch for each Entered";
  }
  // A night step of round 1 whose seats are all in the game but seat 4, killed.
  static testsupport::ScriptStep Night(const std::string& state, int own_side_seat_dark = -1) {
    auto step = testsupport::MakeStep(state, 25, "", "شب اول", "1");
    std::vector<std::string> sides(12, "");
    sides[1] = own_side_seat_dark == 1 ? "dark" : "white";
    if (own_side_seat_dark >= 0) sides[static_cast<size_t>(own_side_seat_dark)] = "dark";
    step.states["states"] = testsupport::SeatStates(sides);
    step.states["states"][4]["state"] = "killed";
    return step;
  }
  std::set<int> Reacting(LoadingRoom& r) {
    std::set<int> seats;
    for (size_t s = 0; s < r.playersObjects.size(); ++s) {
      auto* b = r.playersObjects[s]->Get<engine::Button>();
      if (b->interactable && b->onClick.listener_count() > 0) seats.insert(static_cast<int>(s));
    }
    return seats;
  }
};

TEST_F(NightOnScript, TheCitizensNightOpensTheDoctorsTargetsAndAClickSendsTheSave) {
  LoadingRoom& r = Seated();
  FetchRole(r, RoleJson("Doctor", "1", {{.name = "heal", .per_night = 1, .on_self = 1}}));
  store.SetString(keys::kStep, "GetRole");
  Apply(Night("normal_citizen_night"));
  EXPECT_EQ(store.GetString(keys::PlayerState(4)), "killed");
  EXPECT_EQ(Reacting(r), (std::set<int>{0, 2, 3, 5, 6, 7, 8, 9, 10, 11}))
      << "everyone in the game; the own seat waits for the self-save the game's first step gives";
  ASSERT_TRUE(r.playersObjects[3]->Get<engine::Button>()->Click());
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/action/room-a/heal/1/3") == 1; }));
  EXPECT_TRUE(Reacting(r).empty()) << "one save a night";
}

TEST_F(NightOnScript, ASecondFetchOfTheSameRoleLandingInTheNightKeepsItsTargets) {
  LoadingRoom& r = Seated();
  FetchRole(r, RoleJson("Doctor", "1", {{.name = "heal", .per_night = 1, .on_self = 1}}));
  store.SetString(keys::kStep, "GetRole");
  Apply(Night("normal_citizen_night"));
  const std::set<int> lit = Reacting(r);
  ASSERT_FALSE(lit.empty());
  // The fetch a full room's second Entered started, answered late: the night is already open.
  r.StartRoutine(r.GetRoleDetails());
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/roles/details/7") == 3; }));
  Settle();
  EXPECT_EQ(Reacting(r), lit) << "the night's targets stay lit";
  EXPECT_EQ(LoadingRoom::_currentAvailableAmount, 1);
  ASSERT_TRUE(r.playersObjects[3]->Get<engine::Button>()->Click());
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/action/room-a/heal/1/3") == 1; }));
}

TEST_F(NightOnScript, TheMafiasNightGivesTheGodfatherHisSlotsAndTheShotReachesTheOwnTeamToo) {
  LoadingRoom& r = Seated();
  store.SetString(keys::kSide, "2");
  store.SetString(keys::kRoleName, "Godfather");
  FetchRole(r, RoleJson("Godfather", "2",
                        {{.name = "shot", .per_night = 1},
                         {.name = "sixsense", .max_use = 1, .always_usable = 1},
                         {.name = "buy", .max_use = 1, .always_usable = 1}}));
  store.SetString(keys::kStep, "GetRole");
  Apply(Night("normal_mafia_night", 1));
  ASSERT_TRUE(r.abilityBox->active_self()) << "several abilities: the slots first";
  EXPECT_TRUE(Reacting(r).empty());
  ASSERT_TRUE(r.ability1->Get<engine::Button>()->Click());
  EXPECT_EQ(Reacting(r).count(1), 1u) << "the mafia may aim at its own seat";
  ASSERT_TRUE(r.playersObjects[6]->Get<engine::Button>()->Click());
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/action/room-a/shot/1/6") == 1; }));
}

}  // namespace
}  // namespace roomtest
