// The game's rules without a clock or a network: the role table, the night's resolution order, the
// nine last cards, the day's gun and bomb, and the win check.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/database.h"
#include "server/game/rules.h"
#include "server/migrations.h"
#include "server/seed.h"

namespace server::game {
namespace {

using wire::Step;
using wire::StateKind;

// The deck used when a test names no cards: five names, stored in slots 0 to 4. The last-card
// tests pass their own deck of nine, because the slot given to a draw is the card's index in the
// deck.
const std::vector<std::string> kCards = {"تغییر چهره", "ذهن زیبا", "سکوت بره ها", "دست بند", "افشای هویت"};

// Seat numbers follow the role list: roles[k] sits in seat k and belongs to player 100001 + k.
// With {"Mafia", "Doctor"} the Mafia is seat 0 (player 100001) and the Doctor seat 1 (player
// 100002). The bare seat numbers in these tests are therefore read off the Deal call.
GameState Deal(const std::vector<std::string>& roles, std::vector<std::string> cards = kCards) {
  std::vector<SeatDeal> deal;
  for (size_t k = 0; k < roles.size(); ++k) deal.push_back({static_cast<int64_t>(100001 + k), roles[k]});
  return NewGame(deal, "test", std::move(cards), "http://host/");
}

// Opens night `round` (the first night is 1).
void Night(GameState& state, int round) {
  // BeginNight moves the round on by itself, so the counter is set one lower: for night 2 it holds
  // 1 beforehand. A test can open any night this way without playing the earlier ones.
  state.round = round - 1;
  BeginNight(state);
}

// The pointers refer to elements of `out`, so the Outcome must outlive them and must not gain
// activities while they are in use. Keep the Outcome in a named variable; a temporary would leave
// them dangling.
std::vector<const Activity*> All(const Outcome& out, StateKind kind) {
  std::vector<const Activity*> found;
  for (const auto& a : out.activities)
    if (a.kind == wire::Name(kind)) found.push_back(&a);
  return found;
}
// Gives the first match or null. Tests that read the result assert it is not null first, and a
// test for absence compares it with nullptr.
const Activity* Find(const Outcome& out, StateKind kind) {
  auto all = All(out, kind);
  return all.empty() ? nullptr : all.front();
}

// One night decision in the order RecordNightDecision takes it. `arg` stays empty except for
// guesses, where it carries the guessed role's name, such as "Detective" for a six sense.
struct Act {
  Step step;
  int seat;
  std::string ability;
  int target;
  std::string arg = "";
};

// ==== the role table ==============================================================================

TEST(GameRulesTable, EverySeededRoleHasRulesAndNoAbilityTakesAnActsName) {
  // Acts the client sends for an ability on purpose: the revival, the guesses, the bomb, the letter.
  const std::set<std::string> ability_acts = {"reborn", "sixsense", "sherlocksixsense", "bomb", "zodiakletter"};
  // The count is pinned, so adding or removing a seeded role means changing this number along with
  // the rule table.
  ASSERT_EQ(SeedRoles().size(), 25u);
  for (const auto& seed : SeedRoles()) {
    // RoleRules answers null for a role it does not know; the fatal assertion stops the test
    // before the pointer is read.
    const RoleRule* rule = RoleRules(seed.name);
    ASSERT_NE(rule, nullptr) << seed.name;
    EXPECT_EQ(rule->side, SideFromNumber(seed.side)) << seed.name;
    EXPECT_EQ(rule->abilities.size(), seed.abilities.size()) << seed.name;
    // A role that can act needs a step to wake in. Roles without abilities may leave `wakes` unset
    // and are not checked.
    if (!seed.abilities.empty()) {
      EXPECT_TRUE(rule->wakes.has_value()) << seed.name;
    }
    for (const auto& a : seed.abilities) {
      // An ability name that is also a client act must be one of the five listed above. Names that
      // match no act need no check, so a new ability that collides by accident fails here.
      if (wire::ActNamed(a.name)) {
        EXPECT_TRUE(ability_acts.count(a.name)) << seed.name << " " << a.name;
      }
    }
  }
  // These limits are inclusive: healing starts on night 2, and the Nostra's inquiry ends with
  // night 1.
  EXPECT_EQ(AbilityOf("Doctor", "heal")->usable_from_round, 2) << "introduction night";
  EXPECT_EQ(AbilityOf("Nostra", "nostrainquiry")->usable_until_round, 1);
  EXPECT_NE(AbilityOf("Constantine", "reborn"), nullptr);
  EXPECT_NE(AbilityOf("Reporter", "reportercheck"), nullptr);
  EXPECT_NE(AbilityOf("Kane", "kanereveal"), nullptr);
  EXPECT_NE(AbilityOf("Keeper", "keeperguess"), nullptr);
  // This spelling lacks one letter of the name in kCards. The migration test below writes it into
  // a scenario as the old value that has to be replaced.
  for (const auto& card : LastCardNames()) EXPECT_NE(card, "افشا هویت");
}

// Seeds a current database, puts old values back by hand, and migrates a second time to see them
// repaired. The process id in the file name keeps parallel runs apart, and the first remove clears
// a leftover file from an earlier process with the same id.
TEST(GameRulesTable, ExistingDatabaseGetsTheRenamedAbilitiesAndCard) {
  auto path = std::filesystem::temp_directory_path() / ("rules-migrate-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  {
    // The inner block ends the Database's life, and with it the connection, before the file is
    // removed below.
    Database db(path.string());
    Migrate(db);
    SeedCatalogue(db);
    // As a database seeded before the renames holds them.
    db.Exec("UPDATE abilities SET name = 'revive' WHERE name = 'reborn'");
    db.Exec("UPDATE abilities SET name = 'inquiry' WHERE name = 'kanereveal'");
    db.Exec("UPDATE scenarios SET card4 = 'افشا هویت' WHERE id = 1");
    db.Exec("UPDATE abilities SET usable_after_night = NULL WHERE name = 'heal'");
    db.Exec("UPDATE abilities SET unable_after_night = NULL WHERE name = 'nostrainquiry'");
    db.Exec("UPDATE abilities SET on_self = NULL WHERE name = 'leonshot'");
    // Winding SQLite's user_version back to 1 makes the second Migrate treat the file as an old
    // one and run the later steps again. Without it the version left by the first Migrate would
    // still stand and the old values would stay.
    db.Exec("PRAGMA user_version = 1");
    Migrate(db);
    // Reads the first column of every row as text, which is why numeric columns are compared with
    // "2" or "0". Comparing the whole vector also checks the row count: a missing or an extra row
    // fails.
    auto names = [&](const char* sql) {
      std::vector<std::string> out;
      Statement st(db, sql);
      while (st.Step()) out.push_back(st.Text(0));
      return out;
    };
    EXPECT_EQ(names("SELECT a.name FROM abilities a JOIN roles r ON r.id = a.role_id WHERE r.name = 'Constantine'"),
              std::vector<std::string>{"reborn"});
    EXPECT_EQ(names("SELECT a.name FROM abilities a JOIN roles r ON r.id = a.role_id WHERE r.name = 'Kane'"),
              std::vector<std::string>{"kanereveal"});
    EXPECT_EQ(names("SELECT card4 FROM scenarios WHERE id = 1"), std::vector<std::string>{"افشای هویت"});
    // The introduction night, as the client's round check reads it.
    EXPECT_EQ(names("SELECT usable_after_night FROM abilities WHERE name = 'heal'"), std::vector<std::string>{"2"});
    EXPECT_EQ(names("SELECT unable_after_night FROM abilities WHERE name = 'nostrainquiry'"),
              std::vector<std::string>{"1"});
    // Zero forbids using the ability on oneself, the rule behind the refusal of Leon aiming at his
    // own seat. The heal row was not altered above, so its "1" shows that the migration leaves
    // self-healing allowed.
    EXPECT_EQ(names("SELECT on_self FROM abilities WHERE name = 'leonshot'"), std::vector<std::string>{"0"});
    EXPECT_EQ(names("SELECT on_self FROM abilities WHERE name = 'heal'"), std::vector<std::string>{"1"});
  }
  std::filesystem::remove(path);
}

// ==== the night ===================================================================================

struct NightCase {
  // The name also becomes part of the generated test's name, so it must be unique and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> roles;
  int round;
  std::vector<Act> acts;
  // Compared as a sequence, so the order of deaths counts: a seat that dies as a consequence comes
  // after the one that caused it.
  std::vector<int> deaths;
  std::vector<int> lives = {};
  std::vector<int> dead_before = {};  // seats killed on an earlier night
};

// GoogleTest finds this through the type's own namespace. Without it, a failing case would be
// printed as raw bytes.
void PrintTo(const NightCase& c, std::ostream* os) { *os << c.name; }

class NightResolution : public ::testing::TestWithParam<NightCase> {};

// Plays one night from a table row: deal, mark the earlier dead, open the night, record each
// decision, resolve. Every decision must be accepted, so a row describes how legal acts interact;
// refusals have their own test below.
TEST_P(NightResolution, DeathsAndLives) {
  const NightCase& c = GetParam();
  GameState state = Deal(c.roles);
  // Seats are marked before the night opens, so the night starts with them already out. The
  // revival row needs this: seat 3 has to be dead for "reborn" on it to be accepted.
  for (int d : c.dead_before) state.seats[d].state = SeatState::Killed;
  Night(state, c.round);
  for (const auto& a : c.acts) {
    Outcome out = RecordNightDecision(state, a.step, a.seat, a.ability, a.target, a.arg);
    ASSERT_TRUE(out.ok()) << a.ability << ": " << *out.refusal;
  }
  Outcome dawn = ResolveNight(state);
  EXPECT_EQ(dawn.deaths, c.deaths);
  EXPECT_EQ(dawn.lives, c.lives);
  const Activity* situation = Find(dawn, StateKind::NewSituation);
  // The public announcement is tied to deaths alone. In the revival row `lives` is {3} and
  // `deaths` is empty, so no NewSituation may appear.
  ASSERT_EQ(situation != nullptr, !c.deaths.empty());
  if (situation) {
    EXPECT_TRUE(situation->to.everyone);
    EXPECT_EQ(situation->data["deaths"].size(), c.deaths.size());
  }
}

// Seat 0 shoots, seat 1 heals, and seats 2 and 3 are plain targets.
const std::vector<std::string> kFour = {"Mafia", "Doctor", "Citizen", "Citizen"};

// The rows pin precedence, not the order of recording: a guard recorded after the shot still voids
// it. A heal stops the team's shot but not the finisher, a right six sense, or the Pro's own death
// for shooting a citizen. The bodyguard stops the Mafia's shot, not the Zodiak's. When the Mafia
// shoots Jack in seat 1 after he cursed seat 3, the deaths are {1, 3}. When the Commander in seat
// 1 shoots back at seat 0, only seat 0 dies. A player whose role Sherlock takes is listed among
// the deaths.
INSTANTIATE_TEST_SUITE_P(
    Order, NightResolution,
    ::testing::Values(
        NightCase{"MafiaShotKills", kFour, 2, {{Step::NormalMafiaNight, 0, "shot", 2}}, {2}},
        NightCase{"DoctorSavesTheMafiasTarget", kFour, 2,
                  {{Step::NormalMafiaNight, 0, "shot", 2}, {Step::NormalCitizenNight, 1, "heal", 2}}, {}},
        NightCase{"DoctorSavesHimselfOnce", kFour, 2,
                  {{Step::NormalMafiaNight, 0, "shot", 1}, {Step::NormalCitizenNight, 1, "heal", 1}}, {}},
        NightCase{"GuardAfterTheShotVoidsIt",
                  {"Mafia", "Gaurd", "Citizen", "Citizen"}, 2,
                  {{Step::NormalMafiaNight, 0, "shot", 2}, {Step::NormalMafiaNight, 1, "guard", 0}}, {}},
        NightCase{"LeonShootingACitizenDies", {"Mafia", "Leon", "Citizen", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 1, "leonshot", 2}}, {1}},
        NightCase{"LeonShootingTheMafiaKills", {"Mafia", "Leon", "Citizen", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 1, "leonshot", 0}}, {0}},
        NightCase{"ProShootingACitizenDiesThroughASave", {"Mafia", "Pro", "Doctor", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 1, "proshot", 3}, {Step::NormalCitizenNight, 2, "heal", 1}}, {1}},
        NightCase{"SixSenseRightKillsThroughASave", {"Godfather", "Doctor", "Detective", "Citizen"}, 2,
                  {{Step::NormalMafiaNight, 0, "sixsense", 2, "Detective"}, {Step::NormalCitizenNight, 1, "heal", 2}},
                  {2}},
        NightCase{"SixSenseWrongDoesNothing", {"Godfather", "Doctor", "Detective", "Citizen"}, 2,
                  {{Step::NormalMafiaNight, 0, "sixsense", 2, "Leon"}}, {}},
        NightCase{"StrongmanShieldAbsorbsTheFirstShot", {"Strongman", "Leon", "Citizen", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 1, "leonshot", 0}}, {}},
        NightCase{"FinisherGoesThroughTheDoctor", {"Strongman", "Doctor", "Citizen", "Citizen"}, 2,
                  {{Step::NormalMafiaNight, 0, "finisher", 2}, {Step::NormalCitizenNight, 1, "heal", 2}}, {2}},
        NightCase{"BodyguardStopsTheMafiasShot", {"Mafia", "Bodyguard", "Citizen", "Citizen"}, 2,
                  {{Step::NormalMafiaNight, 0, "shot", 3}, {Step::NormalCitizenNight, 1, "protect", 3}}, {}},
        NightCase{"BodyguardDoesNotStopTheZodiak", {"Mafia", "Bodyguard", "Zodiak", "Citizen", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 2, "zodiakshot", 3}, {Step::NormalCitizenNight, 1, "protect", 3}}, {3}},
        NightCase{"ZodiakShootsOnEvenNights", {"Mafia", "Zodiak", "Citizen", "Citizen", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 1, "zodiakshot", 3}}, {3}},
        NightCase{"CommanderShotAtRejectsItByKillingTheShooter",
                  {"Mafia", "Commander", "Citizen", "Citizen", "Citizen"}, 2,
                  {{Step::NormalMafiaNight, 0, "shot", 1}, {Step::NormalCitizenNight, 1, "commandershot", 0}}, {0}},
        NightCase{"RevivalBringsBackTheDead", {"Mafia", "Constantine", "Citizen", "Citizen", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 1, "reborn", 3}}, {}, {3}, {3}},
        NightCase{"OceanWakingTheMafiaDies", {"Mafia", "Ocean", "Citizen", "Citizen", "Citizen"}, 2,
                  {{Step::NormalCitizenNight, 1, "wakeup", 0}}, {1}},
        NightCase{"JacksCurseTakesTheCursedAlong", {"Mafia", "Jack", "Citizen", "Citizen", "Citizen"}, 2,
                  {{Step::IndependentsNight, 1, "jackshot", 3}, {Step::NormalMafiaNight, 0, "shot", 1}}, {1, 3}},
        NightCase{"SherlockRightTakesTheRoleAndThePlayerLeaves",
                  {"Mafia", "Sherlock", "Doctor", "Citizen", "Citizen"}, 2,
                  {{Step::IndependentsNight, 1, "sherlocksixsense", 2, "Doctor"}}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture for each test, so `state` never carries over between them. It
// starts without seats, and each test must assign a Deal before calling Do.
class NightFixture : public ::testing::Test {
 protected:
  Outcome Do(Step step, int seat, std::string ability, int target, std::string arg = "") {
    return RecordNightDecision(state, step, seat, ability, target, arg);
  }
  GameState state;
};

// A refused decision must leave no trace: no activity, no stored decision, no ability use spent.
// The seats are 0 Mafia, 1 Godfather, 2 Doctor, 3 Kane, 4 Leon, 5 Constantine, 6 Zodiak, 7 Gaurd
// and 8 Citizen.
TEST_F(NightFixture, RefusalsChangeNothing) {
  state = Deal({"Mafia", "Godfather", "Doctor", "Kane", "Leon", "Constantine", "Zodiak", "Gaurd", "Citizen"});
  struct Refusal {
    const char* what;
    int round;
    Step step;
    int seat;
    std::string ability;
    int target;
    std::string arg;
  };
  // Each row breaks one rule with a seat that owns the ability, apart from the row about a foreign
  // ability. The Zodiak's row is an ordinary shot made on night 3; the same kind of shot is
  // accepted on night 2 in the table above.
  const Refusal cases[] = {
      {"introduction night", 1, Step::FirstMafiaNight, 2, "heal", 3, ""},
      {"wrong step", 2, Step::NormalMafiaNight, 2, "heal", 3, ""},
      {"not the role's", 2, Step::NormalCitizenNight, 2, "leonshot", 3, ""},
      {"self without self uses", 2, Step::NormalCitizenNight, 4, "leonshot", 4, ""},
      {"dead target", 2, Step::NormalMafiaNight, 0, "shot", 8, ""},
      {"revive the living", 2, Step::NormalCitizenNight, 5, "reborn", 3, ""},
      {"Zodiak shot on an odd night", 3, Step::NormalCitizenNight, 6, "zodiakshot", 3, ""},
      {"six sense without a guess", 2, Step::NormalMafiaNight, 1, "sixsense", 3, ""},
      {"Kane on himself", 2, Step::NormalCitizenNight, 3, "kanereveal", 3, ""},
  };
  for (const auto& c : cases) {
    // Seat 8 is the target of the dead-target row. The other rows aim at living seats, so its
    // death does not affect them.
    state.seats[8].state = SeatState::Killed;
    Night(state, c.round);
    // Copied after the night has opened, so the comparison below covers only what the refused
    // decision did, not what BeginNight changed.
    GameState before = state;
    Outcome out = Do(c.step, c.seat, c.ability, c.target, c.arg);
    EXPECT_FALSE(out.ok()) << c.what;
    EXPECT_TRUE(out.activities.empty()) << c.what;
    EXPECT_EQ(state.decisions.size(), before.decisions.size()) << c.what;
    EXPECT_EQ(state.seats[c.seat].uses_left, before.seats[c.seat].uses_left) << c.what;
  }
}

// Three kinds of limit are checked: per night, per team and per game. Leon aims at the Mafia seats
// 0 and 4 because shooting a citizen would kill him, and he has to be alive to be refused a third
// bullet.
TEST_F(NightFixture, UsageLimitsAcrossNights) {
  state = Deal({"Mafia", "Doctor", "Kane", "Leon", "Mafia", "Citizen", "Citizen"});
  Night(state, 2);
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 2, "kanereveal", 5).ok());
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 3, "leonshot", 0).ok());
  EXPECT_FALSE(Do(Step::NormalCitizenNight, 3, "leonshot", 4).ok()) << "one shot a night";
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 1, "heal", 1).ok());
  ASSERT_TRUE(Do(Step::NormalMafiaNight, 0, "shot", 5).ok());
  // Seat 4 has not acted yet; it is refused because seat 0 already used the team's single shot for
  // this night.
  EXPECT_FALSE(Do(Step::NormalMafiaNight, 4, "shot", 6).ok()) << "one team shot a night";
  ResolveNight(state);

  Night(state, 3);
  EXPECT_FALSE(Do(Step::NormalCitizenNight, 2, "kanereveal", 4).ok()) << "Kane reveals once a game";
  // The self-save was spent on night 2 although the Mafia aimed at seat 5 that night, so the use
  // counts when it is made, not when it saves him. Healing another seat is still allowed on the
  // next line.
  EXPECT_FALSE(Do(Step::NormalCitizenNight, 1, "heal", 1).ok()) << "the doctor saves himself once";
  EXPECT_TRUE(Do(Step::NormalCitizenNight, 1, "heal", 2).ok());
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 3, "leonshot", 4).ok());
  ResolveNight(state);

  Night(state, 4);
  EXPECT_FALSE(Do(Step::NormalCitizenNight, 3, "leonshot", 6).ok()) << "Leon has two bullets";
}

// The lock is recorded in the guard's step, announced when the Mafia's step opens, and felt when
// the locked seat tries to act. Only seat 0 is locked, not its team.
TEST_F(NightFixture, GuardLockReachesTheMafiaInItsStepAndVoidsItsShot) {
  state = Deal({"Mafia", "Gaurd", "Citizen", "Citizen", "Mafia"});
  Night(state, 2);
  ASSERT_TRUE(Do(Step::GuardNight, 1, "guard", 0).ok());
  // The client stores "Locked" only during normal_mafia_night: it goes out when that step opens.
  Outcome open = OpenNightStep(state, Step::NormalMafiaNight);
  const Activity* locked = Find(open, StateKind::Locked);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->to.seats, std::vector<int>{0});
  EXPECT_FALSE(locked->to.everyone);
  EXPECT_FALSE(Do(Step::NormalMafiaNight, 0, "shot", 2).ok()) << "a locked role's ability is void";
  // The refused shot of seat 0 did not use up the team's one shot, so seat 4 can still fire and
  // seat 2 dies at dawn.
  EXPECT_TRUE(Do(Step::NormalMafiaNight, 4, "shot", 2).ok()) << "another member takes the team's shot";
  EXPECT_EQ(ResolveNight(state).deaths, std::vector<int>{2});
}

// Three Detectives are dealt so that one night yields three verdicts: seat 3 asks about the
// Godfather, seat 4 about the Mafia and seat 5 about the Lawyer. "like" is the dark reading and
// "dislike" the negative one.
TEST_F(NightFixture, InspectionsGoToTheInquirerOnly) {
  state = Deal({"Godfather", "Mafia", "Lawyer", "Detective", "Detective", "Detective", "Reporter", "Citizen"});
  Night(state, 2);
  ASSERT_TRUE(Do(Step::NormalMafiaNight, 2, "defend", 2).ok());
  EXPECT_FALSE(Do(Step::NormalMafiaNight, 1, "buy", 7).ok()) << "a plain mafia cannot buy";
  ASSERT_TRUE(Do(Step::NormalMafiaNight, 0, "buy", 7).ok());
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 3, "inspection", 0).ok());
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 4, "inspection", 1).ok());
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 5, "inspection", 2).ok());
  Outcome dawn = ResolveNight(state);
  // Keyed by the receiving seat. A verdict that never arrived reads as an empty string below, so
  // the comparison fails without a crash.
  std::map<int, std::string> verdict;
  for (const Activity* a : All(dawn, StateKind::InspectionResult)) {
    ASSERT_EQ(a->to.seats.size(), 1u);
    EXPECT_FALSE(a->to.everyone || a->to.dark_team);
    verdict[a->to.seats[0]] = a->data["response"];
  }
  EXPECT_EQ(verdict[3], "dislike") << "the Godfather reads negative";
  EXPECT_EQ(verdict[4], "like");
  EXPECT_EQ(verdict[5], "dislike") << "the lawyer defended himself";
  // The bought citizen joined the dark side; the reporter finds him the next night.
  EXPECT_EQ(state.seats[7].role, "Mafia");
  // The purchase was only recorded during the night; role and side change when it resolves. The
  // notice goes to the bought seat and to the dark team, who gain a member.
  EXPECT_EQ(state.seats[7].side, Side::Dark);
  const Activity* bought = Find(dawn, StateKind::Bought);
  ASSERT_NE(bought, nullptr);
  EXPECT_EQ(bought->to.seats, std::vector<int>{7});
  EXPECT_TRUE(bought->to.dark_team);
  EXPECT_EQ(bought->data["role"]["side"], "dark");
  Night(state, 3);
  // The check comes a night after the purchase, when seat 7 is already dark. "like" here confirms
  // that the seat was bought.
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 6, "reportercheck", 7).ok());
  Outcome next = ResolveNight(state);
  const Activity* report = Find(next, StateKind::InspectionResult);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->data["response"], "like");
}

// The purchase of a Doctor is accepted when recorded and comes to nothing at dawn: no Bought
// activity, and role and side stay as they were. The use is gone all the same, so a real citizen
// cannot be bought the next night.
TEST_F(NightFixture, BuyOnlyAPlainCitizen) {
  state = Deal({"SaolGoodman", "Doctor", "Citizen", "Citizen"});
  Night(state, 2);
  ASSERT_TRUE(Do(Step::NormalMafiaNight, 0, "buy", 1).ok());
  Outcome dawn = ResolveNight(state);
  EXPECT_EQ(Find(dawn, StateKind::Bought), nullptr);
  EXPECT_EQ(state.seats[1].role, "Doctor");
  EXPECT_EQ(state.seats[1].side, Side::White);
  Night(state, 3);
  EXPECT_FALSE(Do(Step::NormalMafiaNight, 0, "buy", 2).ok()) << "one purchase a game, spent even when it fails";
}

// The Nostra in seat 2 inquires about seats 0, 3 and 1. The repeated inquiry about seat 3 is
// refused and does not count, so the prompt to choose a team comes with the third accepted one.
TEST_F(NightFixture, NostraInquiresThenChoosesATeamAtDawn) {
  state = Deal({"Godfather", "Mafia", "Nostra", "Citizen", "Doctor", "Citizen"});
  Night(state, 1);
  EXPECT_EQ(NightPlan(state).front().step, Step::FirstMafiaNight);
  ASSERT_TRUE(Do(Step::FirstMafiaNight, 2, "nostrainquiry", 0).ok());
  ASSERT_TRUE(Do(Step::FirstMafiaNight, 2, "nostrainquiry", 3).ok());
  EXPECT_FALSE(Do(Step::FirstMafiaNight, 2, "nostrainquiry", 3).ok()) << "each seat once";
  Outcome third = Do(Step::FirstMafiaNight, 2, "nostrainquiry", 1);
  const Activity* choose = Find(third, StateKind::NostraChoose);
  ASSERT_NE(choose, nullptr);
  EXPECT_EQ(choose->to.seats, std::vector<int>{2});
  EXPECT_EQ(choose->data["response"], "2");
  EXPECT_FALSE(NostraChoice(state, 3, 1).ok()) << "only the Nostra chooses";
  ASSERT_TRUE(NostraChoice(state, 2, 1).ok());
  EXPECT_FALSE(NostraChoice(state, 2, 0).ok()) << "once";
  // The choice is held until ResolveNight. Choice 1 ends in the white side, and the refused second
  // call with 0 does not replace it.
  EXPECT_EQ(state.seats[2].side, Side::Dark) << "the team changes at dawn";
  EXPECT_FALSE(InDarkTeam(state.seats[2])) << "the Nostra never wakes with the team";
  Outcome dawn = ResolveNight(state);
  EXPECT_EQ(state.seats[2].side, Side::White);
  const Activity* result = Find(dawn, StateKind::NostraResult);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->to.seats, std::vector<int>{2});
  EXPECT_EQ(result->data["role"]["side"], "white");
}

// Seats are 0 Mafia, 1 Natasha, 2 Kane, 3 Ocean, 4 Citizen, 5 Sherlock, 6 Doctor and 7 Citizen. No
// shot is fired, so the one death at dawn is the Doctor, whose role Sherlock guessed.
TEST_F(NightFixture, FollowUpsGoToTheirRecipients) {
  state = Deal({"Mafia", "Natasha", "Kane", "Ocean", "Citizen", "Sherlock", "Doctor", "Citizen"});
  Night(state, 2);
  ASSERT_TRUE(Do(Step::NormalMafiaNight, 1, "silence", 4).ok());
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 2, "kanereveal", 0).ok());
  ASSERT_TRUE(Do(Step::NormalCitizenNight, 3, "wakeup", 7).ok());
  Outcome guess = Do(Step::IndependentsNight, 5, "sherlocksixsense", 6, "Doctor");
  const Activity* held = Find(guess, StateKind::SherlockLocked);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->to.seats, std::vector<int>{6});
  // The lock works at once, within the same night. It depends on the independents' step coming
  // before the citizens' step, which the plan test below fixes.
  EXPECT_FALSE(Do(Step::NormalCitizenNight, 6, "heal", 6).ok()) << "Sherlock's guess holds the doctor";
  Outcome dawn = ResolveNight(state);
  const Activity* silenced = Find(dawn, StateKind::Silenced);
  ASSERT_NE(silenced, nullptr);
  EXPECT_EQ(silenced->to.seats, std::vector<int>{4});
  EXPECT_TRUE(state.seats[4].silenced);
  const Activity* showed = Find(dawn, StateKind::Showed);
  ASSERT_NE(showed, nullptr);
  EXPECT_TRUE(showed->to.everyone);
  // The first seat is the one looked at, the second the viewer. Seat 7 is a citizen and sees seat
  // 0 as dark only because Kane's reveal was public.
  EXPECT_EQ(VisibleSide(state, 0, 7), "dark");
  const Activity* ocean = Find(dawn, StateKind::OceanWakeup);
  ASSERT_NE(ocean, nullptr);
  // The order is fixed: the woken seat first, then the Ocean himself.
  EXPECT_EQ(ocean->to.seats, (std::vector<int>{7, 3}));
  EXPECT_EQ(ocean->data["ocean_id"], 3);
  const Activity* sherlock = Find(dawn, StateKind::SherlockSixSense);
  ASSERT_NE(sherlock, nullptr);
  EXPECT_EQ(sherlock->to.seats, std::vector<int>{5});
  EXPECT_FALSE(sherlock->to.dark_team);
  EXPECT_EQ(state.seats[5].role, "Doctor");
  EXPECT_EQ(state.seats[5].side, Side::White);
  EXPECT_EQ(dawn.deaths, std::vector<int>{6});
}

// One shot gives two messages: a Darks mark for the whole dark team and an Action for the
// shooter's seat alone. The target travels as text, "2", not as a number.
TEST_F(NightFixture, DarkTeamSeesItsMarksAndTheActorItsTarget) {
  state = Deal({"Godfather", "Mafia", "Citizen", "Doctor"});
  Night(state, 2);
  Outcome out = Do(Step::NormalMafiaNight, 1, "shot", 2);
  const Activity* mark = Find(out, StateKind::Darks);
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->to.dark_team);
  EXPECT_EQ(mark->data["activity"]["action"], "shot");
  EXPECT_EQ(mark->data["activity"]["target"], "2");
  const Activity* action = Find(out, StateKind::Action);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->to.seats, std::vector<int>{1});
  EXPECT_EQ(VisibleSide(state, 0, 1), "dark");
  // An empty side means the viewer may not know it. On the next line viewer -1 stands for no seat
  // and is shown the true side.
  EXPECT_EQ(VisibleSide(state, 0, 2), "");
  EXPECT_EQ(VisibleSide(state, 2, -1), "white");
}

// The Commander's ability depends on an earlier step of the same night: until a shot on him is
// recorded he is neither awake nor allowed to act. The Mafia's decision must therefore be recorded
// before his.
TEST_F(NightFixture, CommanderWakesOnlyWhenShot) {
  state = Deal({"Mafia", "Commander", "Citizen", "Citizen", "Citizen"});
  Night(state, 2);
  EXPECT_TRUE(AwakeAt(state, {Step::NormalCitizenNight, ""}).empty());
  EXPECT_FALSE(Do(Step::NormalCitizenNight, 1, "commandershot", 0).ok());
  ASSERT_TRUE(Do(Step::NormalMafiaNight, 0, "shot", 1).ok());
  EXPECT_TRUE(ShotOnCommander(state));
  EXPECT_EQ(AwakeAt(state, {Step::NormalCitizenNight, ""}), std::vector<int>{1});
}

// Steps exist only for roles in play, and each independent gets a step of its own, told apart by
// the role name in `response`. The order matters: the guard comes before the Mafia so that a lock
// can stop the shot, and Sherlock before the citizens so that his guess can hold them.
TEST(GameRulesPlan, NightStepsFollowTheLivingRoles) {
  GameState state = Deal({"Godfather", "Gaurd", "Jack", "Sherlock", "Doctor"});
  Night(state, 1);
  EXPECT_EQ(NightPlan(state).size(), 2u);
  EXPECT_TRUE(AwakeAt(state, {Step::FirstMafiaNight, ""}) == std::vector<int>{0});
  ResolveNight(state);
  Night(state, 2);
  std::vector<std::string> steps;
  for (const auto& p : NightPlan(state))
    steps.push_back(std::string(wire::Name(p.step)) + (p.response.empty() ? "" : ":" + p.response));
  EXPECT_EQ(steps, (std::vector<std::string>{"guard_night", "normal_mafia_night", "independents_night:Jack",
                                             "independents_night:Sherlock", "normal_citizen_night", "end_night"}));
  // The step is the same as Jack's, and only the response differs. Without matching on it, seat 2
  // would wake here too.
  EXPECT_EQ(AwakeAt(state, {Step::IndependentsNight, "Sherlock"}), std::vector<int>{3});
}

// ==== the day =====================================================================================

TEST(GameRulesDay, GunnerGivesALiveGunThenABlank) {
  // The first gun is live. Seat 2 shoots seat 0, the only dark seat, so the same outcome carries
  // both the death and the Whites' win, and the gun is used up.
  GameState state = Deal({"Mafia", "Gunner", "Citizen", "Citizen", "Citizen", "Citizen"});
  Night(state, 2);
  ASSERT_TRUE(RecordNightDecision(state, Step::NormalCitizenNight, 1, "givegun", 2, "").ok());
  ResolveNight(state);
  EXPECT_EQ(GunHolders(state), std::vector<int>{2});
  EXPECT_FALSE(GunShot(state, 3, 0).ok()) << "no gun";
  Outcome shot = GunShot(state, 2, 0);
  ASSERT_TRUE(shot.ok());
  EXPECT_EQ(shot.deaths, std::vector<int>{0});
  ASSERT_NE(Find(shot, StateKind::Killed), nullptr);
  EXPECT_EQ(shot.winner, Winner::Whites);
  EXPECT_TRUE(GunHolders(state).empty());

  state = Deal({"Mafia", "Gunner", "Citizen", "Citizen", "Citizen", "Citizen"});
  // Stands in for an earlier gift, so the next gun is the second one and blank: firing it kills
  // nobody and gives only a notification.
  state.seats[1].guns_given = 1;
  Night(state, 2);
  ASSERT_TRUE(RecordNightDecision(state, Step::NormalCitizenNight, 1, "givegun", 2, "").ok());
  ResolveNight(state);
  Outcome blank = GunShot(state, 2, 0);
  EXPECT_TRUE(blank.deaths.empty());
  EXPECT_NE(Find(blank, StateKind::Notification), nullptr);
}

// Runs all four combinations of who guesses and whether the code is right. The bomb lies on seat
// 2; if the Keeper in seat 1 accepts, he guesses in that seat's place, otherwise seat 2 guesses
// for itself.
TEST(GameRulesDay, BombCodeGuessedByTheKeeperOrTheBombed) {
  for (bool keeper_guesses : {true, false})
    for (bool right : {true, false}) {
      GameState state = Deal({"Mafia", "Keeper", "Citizen", "Citizen", "Citizen"});
      state.bomb = Bomb{2, 0, "1234", false};
      ASSERT_TRUE(KeeperAnswer(state, 1, keeper_guesses ? 1 : 0).ok());
      int guesser = keeper_guesses ? 1 : 2;
      EXPECT_EQ(BombGuesser(state), guesser);
      // Seat 3 has the right code and is still refused, since only the current guesser may answer.
      // The refusal leaves the bomb in place for the real guess below.
      EXPECT_FALSE(BombCode(state, 3, "1234", nullptr).ok());
      bool defused = false;
      // The right guess is typed in Persian digits while the bomb stores "1234", so the digits
      // have to be normalised before they are compared.
      Outcome out = BombCode(state, guesser, right ? "۱۲۳۴" : "9999", &defused);
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(defused, right);
      // A wrong code kills whoever guessed. A Keeper who took the guess dies instead of the bombed
      // seat, and the bomb is gone either way.
      EXPECT_EQ(out.deaths, right ? std::vector<int>{} : std::vector<int>{guesser});
      EXPECT_FALSE(state.bomb.has_value());
    }
}

// The mark made at night kills nobody at dawn; it waits for the Hunter's own exit. Exiling seat 2
// then takes seat 0 along, in that order. Both count in the inquiry: one white, one dark.
TEST(GameRulesDay, ExileTakesTheHuntersMarkAlong) {
  GameState state = Deal({"Mafia", "Mafia", "Hunter", "Citizen", "Citizen", "Citizen", "Citizen"});
  Night(state, 2);
  ASSERT_TRUE(RecordNightDecision(state, Step::NormalCitizenNight, 2, "huntershot", 0, "").ok());
  ResolveNight(state);
  Outcome out = Exile(state, 2);
  EXPECT_EQ(out.deaths, (std::vector<int>{2, 0}));
  EXPECT_EQ(state.seats[2].state, SeatState::Exiled);
  EXPECT_EQ(All(out, StateKind::Killed).size(), 1u) << "only the seat taken along is announced";
  EXPECT_EQ(InquiryCounts(state), (json{{"white", 1}, {"dark", 1}, {"independent", 0}}));
  // Seven were dealt and two are out, so five remain and the pick is refused.
  EXPECT_FALSE(ChaosPick(state, 1, 3).ok()) << "chaos needs three left";
}

// ==== last cards ==================================================================================

class LastCards : public ::testing::Test {
 protected:
  // Seat 0 is the suspect, already exiled when he draws.
  void SetUp() override {
    // Seats are 0 Godfather, 1 Mafia, 2 Zodiak, 3 Doctor and 4 to 6 Citizen. All nine cards are in
    // the deck, and their order sets the slot numbers the tests pass by hand.
    state = Deal({"Godfather", "Mafia", "Zodiak", "Doctor", "Citizen", "Citizen", "Citizen"},
                 {"تغییر چهره", "ذهن زیبا", "سکوت بره ها", "دست بند", "افشای هویت", "مسیر سبز", "فرش قرمز",
                  "شلیک نهایی", "بی خوابی"});
    // The round is set without playing a night, so the next BeginNight opens night 3, when the
    // Doctor may already heal.
    state.round = 2;
    ASSERT_TRUE(Exile(state, 0).ok());
  }
  // Draws a card for seat 0, applies the targets in order, and joins activities, deaths and lives
  // into one Outcome, so a test sees the whole card at once. The winner of the later steps is not
  // carried over.
  Outcome Draw(std::string_view card, std::vector<int> targets) {
    // The slot is the card's index in the deck: the handcuffs, fourth in the list, give 3.
    int slot = static_cast<int>(std::find(state.cards.begin(), state.cards.end(), card) - state.cards.begin());
    Outcome out = DrawLastCard(state, 0, card, slot);
    EXPECT_TRUE(out.ok()) << card;
    // A card that needs targets opens the choice with a LastCard activity. One without targets,
    // such as the identity card, takes effect at the draw and sends none.
    EXPECT_EQ(All(out, StateKind::LastCard).size(), CardTargets(card) > 0 ? 1u : 0u) << card;
    for (int t : targets) {
      Outcome step = CardTarget(state, 0, CardAct(card), t);
      EXPECT_TRUE(step.ok()) << card;
      out.activities.insert(out.activities.end(), step.activities.begin(), step.activities.end());
      out.deaths.insert(out.deaths.end(), step.deaths.begin(), step.deaths.end());
      out.lives.insert(out.lives.end(), step.lives.begin(), step.lives.end());
    }
    return out;
  }
  GameState state;
};

// A swap, not a copy: seat 4 becomes the dark Godfather and the suspect is left with the Citizen
// role that seat 4 held.
TEST_F(LastCards, FaceOffHandsTheRoleOver) {
  Outcome out = Draw("تغییر چهره", {4});
  EXPECT_EQ(state.seats[4].role, "Godfather");
  EXPECT_EQ(state.seats[4].side, Side::Dark);
  EXPECT_EQ(state.seats[0].role, "Citizen");
  const Activity* face = Find(out, StateKind::FaceOff);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->to.seats, std::vector<int>{4});
  EXPECT_TRUE(face->to.dark_team);
  EXPECT_EQ(face->data["currentOrder"], 4);
}

// Seat 2 is the Zodiak, the right pick. He leaves as Finished, not Killed, and the suspect returns
// to the game. The suspect is then shielded from the exile that the day would still carry out.
TEST_F(LastCards, BeautifulMindRightBringsTheSuspectBack) {
  Outcome out = Draw("ذهن زیبا", {2});
  EXPECT_EQ(out.lives, std::vector<int>{0});
  EXPECT_EQ(out.deaths, std::vector<int>{2});
  EXPECT_TRUE(state.seats[0].Alive());
  EXPECT_EQ(state.seats[2].state, SeatState::Finished);
  const Activity* back = Find(out, StateKind::CardReborn);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->data["currentActor"], 0);
  EXPECT_EQ(back->data["currentOrder"], 2);
  EXPECT_TRUE(Exile(state, 0).deaths.empty()) << "the exile that follows the card does not take him";
  EXPECT_TRUE(state.seats[0].Alive());
}

TEST_F(LastCards, BeautifulMindDrawnBeforeTheExile) {
  // Undoes the exile made in SetUp, to cover the other order of events: card first, exile after.
  // The shield holds for that day, and EndDay removes it, so the second Exile does take him.
  state.seats[0].state = SeatState::InGame;
  Outcome out = Draw("ذهن زیبا", {2});
  EXPECT_EQ(out.lives, std::vector<int>{0});
  EXPECT_TRUE(Exile(state, 0).deaths.empty());
  EndDay(state);
  EXPECT_EQ(Exile(state, 0).deaths, std::vector<int>{0}) << "kept for that day only";
}

TEST_F(LastCards, BeautifulMindWrongChangesNothing) {
  Outcome out = Draw("ذهن زیبا", {3});
  EXPECT_TRUE(out.lives.empty() && out.deaths.empty());
  EXPECT_EQ(state.seats[0].state, SeatState::Exiled);
  EXPECT_TRUE(state.seats[3].Alive());
}

// The draw opens the choice and the first target opens it again, which gives two LastCard
// activities. The silence is announced now but the seats' flags are set only by ResolveNight, so
// EndDay, BeginNight and ResolveNight must run in that order.
TEST_F(LastCards, SilenceTakesTwoTargetsForTheNextDay) {
  Outcome out = Draw("سکوت بره ها", {3, 4});
  EXPECT_EQ(All(out, StateKind::LastCard).size(), 2u) << "the table re-opens for the second target";
  EXPECT_EQ(All(out, StateKind::Silenced).size(), 2u);
  EXPECT_FALSE(state.seats[3].silenced) << "not for the rest of today";
  EndDay(state);
  BeginNight(state);
  ResolveNight(state);
  EXPECT_TRUE(state.seats[3].silenced && state.seats[4].silenced);
  EXPECT_FALSE(state.seats[5].silenced);
}

// Only one of the two targets is picked before the day ends. EndDay applies the card to that one
// and clears it; a card left open would block the next draw.
TEST_F(LastCards, ACardLeftHalfDoneTakesEffectAtTheDaysEnd) {
  ASSERT_TRUE(DrawLastCard(state, 0, "سکوت بره ها", 2).ok());
  ASSERT_TRUE(CardTarget(state, 0, "cardsilence", 3).ok());
  Outcome end = EndDay(state);
  EXPECT_EQ(All(end, StateKind::Silenced).size(), 1u);
  EXPECT_FALSE(state.card.has_value());
  BeginNight(state);
  ResolveNight(state);
  EXPECT_TRUE(state.seats[3].silenced);
}

TEST_F(LastCards, HandcuffsLockTheNextNight) {
  Draw("دست بند", {3});
  EndDay(state);
  BeginNight(state);
  // Seat 3 is the Doctor, who acts in the citizens' step, yet his Locked notice goes out when the
  // Mafia's step opens, as it does for a guarded seat.
  Outcome open = OpenNightStep(state, Step::NormalMafiaNight);
  const Activity* locked = Find(open, StateKind::Locked);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->to.seats, std::vector<int>{3});
  EXPECT_FALSE(RecordNightDecision(state, Step::NormalCitizenNight, 3, "heal", 4, "").ok());
  ResolveNight(state);
  // Resolving the night uses up the lock, so the heal refused a moment ago is accepted when the
  // next night opens.
  BeginNight(state);
  EXPECT_TRUE(RecordNightDecision(state, Step::NormalCitizenNight, 3, "heal", 4, "").ok()) << "one night only";
}

TEST_F(LastCards, IdentityShowsTheRoleAndKeepsThePlayerOut) {
  Outcome out = Draw("افشای هویت", {});
  const Activity* shown = Find(out, StateKind::FullShowed);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->data["response"], "Finished");
  // The card turns the suspect's Exiled state into Finished. The reveal is public, so even the
  // citizen in seat 4 now sees his side.
  EXPECT_EQ(state.seats[0].state, SeatState::Finished);
  EXPECT_EQ(VisibleSide(state, 0, 4), "dark");
  EXPECT_FALSE(DrawLastCard(state, 0, "افشای هویت", 4).ok()) << "a card is drawn once";
}

TEST_F(LastCards, GreenMileAndRedCarpetMarkTheNextDay) {
  Outcome green = Draw("مسیر سبز", {3});
  const Activity* on = Find(green, StateKind::CardOn);
  ASSERT_NE(on, nullptr);
  EXPECT_TRUE(on->to.everyone);
  EXPECT_EQ(on->data["activity"]["target"], "3");
  // The marks are held back like the silence: the flags appear only after the following night is
  // resolved.
  EXPECT_FALSE(state.seats[3].no_vote_today) << "from the next day";
  // A second exile the same day draws the red carpet.
  ASSERT_TRUE(Exile(state, 6).ok());
  ASSERT_TRUE(DrawLastCard(state, 6, "فرش قرمز", 6).ok());
  ASSERT_TRUE(CardTarget(state, 6, "cardredcarpet", 4).ok());
  // The red carpet takes a single target, so the card closed with the pick of seat 4. Seat 5 must
  // end up with neither mark.
  EXPECT_FALSE(CardTarget(state, 6, "cardredcarpet", 5).ok()) << "the card is spent";
  EndDay(state);
  BeginNight(state);
  ResolveNight(state);
  EXPECT_TRUE(state.seats[3].no_vote_today);
  EXPECT_TRUE(state.seats[4].to_defence_today);
  EXPECT_FALSE(state.seats[5].no_vote_today || state.seats[5].to_defence_today);
}

// The target is the Mafia in seat 1. The night's ordinary shot is refused, and at dawn seat 1 dies
// although no decision was recorded that night.
TEST_F(LastCards, FinalShotReplacesTheMafiasShot) {
  Draw("شلیک نهایی", {1});
  EndDay(state);
  BeginNight(state);
  EXPECT_FALSE(RecordNightDecision(state, Step::NormalMafiaNight, 1, "shot", 4, "").ok());
  EXPECT_EQ(ResolveNight(state).deaths, std::vector<int>{1});
}

// The card sends nothing when drawn; its effect shows as an empty plan and refused decisions on
// the next night. That empty night must still be resolved, and the one after it has steps again.
TEST_F(LastCards, InsomniaSkipsTheNight) {
  Outcome out = Draw("بی خوابی", {});
  EXPECT_TRUE(out.activities.empty());
  EndDay(state);
  BeginNight(state);
  EXPECT_TRUE(NightPlan(state).empty());
  EXPECT_FALSE(RecordNightDecision(state, Step::NormalMafiaNight, 1, "shot", 4, "").ok());
  EXPECT_TRUE(ResolveNight(state).deaths.empty());
  BeginNight(state);
  EXPECT_FALSE(NightPlan(state).empty());
}

// The refusals in turn: a seat other than the suspect picks, the suspect picks himself, the act
// belongs to another card, and a second card is drawn while the first still waits for its target.
TEST_F(LastCards, OnlyTheSuspectPicksLivingOthers) {
  ASSERT_TRUE(DrawLastCard(state, 0, "دست بند", 3).ok());
  EXPECT_FALSE(CardTarget(state, 4, "cardhandcuffs", 3).ok());
  EXPECT_FALSE(CardTarget(state, 0, "cardhandcuffs", 0).ok());
  EXPECT_FALSE(CardTarget(state, 0, "cardfaceoff", 3).ok());
  EXPECT_FALSE(DrawLastCard(state, 0, "ذهن زیبا", 1).ok()) << "one card at a time";
}

// ==== the win =====================================================================================

struct WinCase {
  const char* name;
  std::vector<std::string> roles;
  // Seats marked Killed before the check. An empty `winner` means the game goes on.
  std::vector<int> out;
  std::optional<Winner> winner;
};

void PrintTo(const WinCase& c, std::ostream* os) { *os << c.name; }

class WinCheck : public ::testing::TestWithParam<WinCase> {};

// The check reads nothing but the seats' sides and states, so no night has to be opened first.
TEST_P(WinCheck, Result) {
  GameState state = Deal(GetParam().roles);
  for (int k : GetParam().out) state.seats[k].state = SeatState::Killed;
  EXPECT_EQ(CheckWin(state), GetParam().winner);
}

// Darks win once they equal the rest: two against two after seat 2 falls. With only the Mafia and
// the Zodiak left the count is also equal, one against one, so the independent's win must take
// precedence. An empty table goes to the Whites because no dark seat is left.
INSTANTIATE_TEST_SUITE_P(
    Sides, WinCheck,
    ::testing::Values(WinCase{"GoesOn", {"Mafia", "Citizen", "Citizen", "Doctor"}, {}, std::nullopt},
                      WinCase{"NoDarkLeft", {"Mafia", "Citizen", "Citizen"}, {0}, Winner::Whites},
                      WinCase{"DarksEqualTheRest", {"Mafia", "Godfather", "Citizen", "Citizen", "Doctor"}, {2}, Winner::Darks},
                      WinCase{"IndependentInTheLastTwo", {"Mafia", "Zodiak", "Citizen"}, {2}, Winner::Independent},
                      WinCase{"IndependentKeepsItGoing", {"Mafia", "Zodiak", "Citizen", "Citizen"}, {}, std::nullopt},
                      WinCase{"EveryoneOut", {"Mafia", "Citizen"}, {0, 1}, Winner::Whites}),
    [](const auto& info) { return std::string(info.param.name); });

// The purchase makes it two dark against two others, so the win comes at dawn without a death. The
// check must therefore run after the purchase has changed the seat's side.
TEST(GameRulesWin, BoughtCitizenCountsForTheDarks) {
  GameState state = Deal({"Godfather", "Citizen", "Citizen", "Doctor"});
  Night(state, 2);
  ASSERT_TRUE(RecordNightDecision(state, Step::NormalMafiaNight, 0, "buy", 1, "").ok());
  Outcome dawn = ResolveNight(state);
  EXPECT_EQ(dawn.winner, Winner::Darks);
  EXPECT_EQ(WinStep(*dawn.winner), Step::DarksWon);
}

}  // namespace
}  // namespace server::game
