// Whole ranked games over the real stack: wire players that decide like players, a server at a high
// time scale, the game played from its first step to the win.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "foundation/wire/room_wire.h"
#include "tests/server/game_support.h"

namespace servertest {
namespace {

constexpr int kThreeSeats = 1;  // game kind of the seeded catalogue: Godfather, Doctor, Citizen

testsupport::GameServerOptions Fast() {
  testsupport::GameServerOptions o;
  o.time_scale = 100;
  return o;
}

TEST(GameRankedTest, ThreeSeatsPlayToAWinWithRewardsAndHistory) {
  testsupport::GameServer server(Fast());
  Table table = SeatRanked(server, kThreeSeats, 3, 7, {}, false);
  ASSERT_EQ(table.players.size(), 3u);
  std::vector<int> coins_before;
  for (auto& p : table.players) coins_before.push_back(Coins(server, p->account()));
  AskStart(table);
  ASSERT_TRUE(PlayToEnd(table, 50)) << "the game did not reach a win";
  // While the won game's closing talk runs, it is nobody's unfinished game: home offers no way back
  // into it, and abandoning it costs nothing.
  for (auto& p : table.players) {
    General open = ParseOk(server.Get("api/lobbies/has-open", p->account().token));
    EXPECT_FALSE(open.data && open.data->games) << "the won game offered back";
  }

  std::string winner;
  if (getenv("MAFIA_TRACE"))
    for (auto& m : table.players[0]->Messages())
      if (m.general.data && m.event != "speakers" && m.event != "listeners")
        printf("%s %s %s speaker=%d vote=%d suspect=%d\n", m.event.c_str(), m.general.data->state.value_or("").c_str(),
               m.general.data->response.value_or("").c_str(), m.general.data->speakerID.value_or(-1),
               m.general.data->onVoteID, m.general.data->suspectID);
  for (auto& p : table.players) {
    auto steps = StepsOf(*p);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps[0].general.data->state, "in_game");
    EXPECT_EQ(steps[1].general.data->state, "started");
    std::set<std::string> checksums;
    for (auto& s : steps) {
      const auto& d = *s.general.data;
      ASSERT_TRUE(d.currentState) << s.payload;  // a step without it is dropped by the client
      ASSERT_TRUE(d.states) << s.payload;
      EXPECT_EQ(d.states->size(), 3u);
      EXPECT_TRUE(checksums.insert(d.checksum.value_or("")).second) << "checksum reused: " << s.payload;
    }
    // The win step shows every seat's true side.
    const auto& last = *steps.back().general.data;
    winner = *last.state;
    for (const auto& seat : *last.states) EXPECT_TRUE(seat.side && !seat.side->empty()) << steps.back().payload;
    // ... and every seat's role picture; no step before it gives a role's picture away.
    for (const auto& seat : *last.states) EXPECT_TRUE(seat.icon && !seat.icon->empty()) << steps.back().payload;
    const auto& own_icon = last.states->at(static_cast<size_t>(p->seat())).icon;
    ASSERT_TRUE(own_icon);
    EXPECT_NE(own_icon->find("/static/roles/" + p->role_name() + ".png"), std::string::npos) << *own_icon;
    for (size_t i = 0; i + 1 < steps.size(); ++i)
      for (const auto& seat : *steps[i].general.data->states) EXPECT_FALSE(seat.icon) << steps[i].payload;
    EXPECT_EQ(p->Result(), winner);
  }
  // Each step's speakers and listeners reach a player before the step itself.
  for (auto& p : table.players) {
    bool speakers = false, listeners = false;
    for (auto& m : p->Messages()) {
      if (m.event == "speakers") speakers = true;
      if (m.event == "listeners") listeners = true;
      if (m.event == "states") {
        EXPECT_TRUE(speakers && listeners) << "a step came before its voice lists: " << m.payload;
        speakers = listeners = false;
      }
    }
  }
  // Entry fee at the start, the reward for the winners at the end, one history row each.
  const std::string winning_side = winner == "darks_won" ? "dark" : winner == "whites_won" ? "white" : "independent";
  for (size_t i = 0; i < table.players.size(); ++i) {
    auto& p = table.players[i];
    General history = ParseOk(server.Get("api/lobbies/histories", p->account().token));
    ASSERT_TRUE(history.data->history);
    ASSERT_EQ(history.data->history->size(), 1u);
    const auto& row = (*history.data->history)[0];
    bool won = row.side == winning_side;
    EXPECT_EQ(row.state, won ? "won" : "lost");
    EXPECT_EQ(row.default_order, p->seat());
    EXPECT_EQ(Coins(server, p->account()), coins_before[i] - 100 + (won ? 125 : 0)) << "seat " << p->seat();
  }
  // The room closes once the closing talk is over.
  auto closed = [&] {
    return server.Get("api/lobbies/checkme/" + table.channel, table.players[0]->account().token).body.find("\"no\"") !=
           std::string::npos;
  };
  for (int i = 0; i < 100 && !closed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(closed());
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

constexpr int kTenSeats = 2;  // the classic scenario: Godfather, Mafia, Nostra, Doctor, Detective, Leon,
                              // Kane, Constantine and two citizens

bool IsAbilityUse(const WirePlayer::Sent& s, const std::string& ability) {
  return s.accepted && s.path.find("/action/") != std::string::npos &&
         s.path.find("/" + wireplayer::PercentEncode(ability) + "/") != std::string::npos;
}

TEST(GameRankedTest, TenSeatsPlayThroughTheNightsAndEveryRoleUsesItsAbility) {
  testsupport::GameServer server(Fast());
  wireplayer::Policy policy;
  policy.vote = 0.3;
  policy.quiet_days = 4;  // no exiles before the fourth day: every role sees several nights
  Table table = SeatRanked(server, kTenSeats, 10, 11, policy);
  ASSERT_EQ(table.players.size(), 10u);
  ASSERT_TRUE(PlayToEnd(table, 55)) << "the game did not reach a win";
  int nights = 0;
  for (auto& m : StepsOf(*table.players[0])) nights += m.general.data->state == "end_night" ? 1 : 0;
  EXPECT_GE(nights, 3);
  if (getenv("MAFIA_TRACE"))
    for (auto& p : table.players)
      for (auto& s : p->Decisions())
        printf("%d %s %s %s\n", p->seat(), p->role_name().c_str(), s.path.c_str(), s.refusal.c_str());
  const std::map<std::string, std::vector<std::string>> abilities = {
      {"Godfather", {"shot", "sixsense", "buy"}}, {"Mafia", {"shot"}},          {"Nostra", {"nostrainquiry"}},
      {"Doctor", {"heal"}},                       {"Detective", {"inspection"}}, {"Leon", {"leonshot"}},
      {"Kane", {"kanereveal"}},                   {"Constantine", {"reborn"}}};
  int checked = 0;
  for (auto& p : table.players) {
    auto it = abilities.find(p->role_name());
    if (it == abilities.end()) continue;
    // A role gets its chances at the nights it lives through (the dark team takes turns at its one
    // act of the night): one that lived through three full nights has had one.
    int nights_alive = 0;
    for (auto& m : StepsOf(*p))
      if (m.general.data->state == "end_night" && m.general.data->states->at(p->seat()).state == "in_game")
        ++nights_alive;
    if (nights_alive < 3) continue;
    ++checked;
    bool used = false;
    for (const auto& s : p->Decisions())
      for (const auto& a : it->second) used = used || IsAbilityUse(s, a);
    // The dark team has one shot a night and the Godfather's may come first each time: a Mafia's
    // shot refused because the team had shot is its turn taken all the same.
    if (p->role_name() == "Mafia")
      for (const auto& s : p->Decisions())
        used = used || (s.path.find("/action/") != std::string::npos && s.path.find("/shot/") != std::string::npos);
    EXPECT_TRUE(used) << p->role_name() << " never used its ability";
  }
  EXPECT_GE(checked, 4) << "too few roles lived through three nights";
}

// A Nostra who asks fewer than three times at the first night is offered its side as that night
// closes. The offer comes after the next step's own message: each step's start clears the players'
// forms, so an offer sent before it would vanish before the Nostra could answer.
TEST(GameRankedTest, TheNostrasLateOfferOutlivesTheStartOfTheNextStep) {
  testsupport::GameServer server(Fast());
  wireplayer::Policy policy;
  policy.use_ability = 0;  // the Nostra asks nobody
  policy.quiet_days = 10;
  Table table = SeatRanked(server, kTenSeats, 10, 31, policy);
  ASSERT_EQ(table.players.size(), 10u);
  auto is_night = [](const Message& m) {
    return m.event == "states" && m.general.data && m.general.data->state == "first_mafia_night";
  };
  ASSERT_TRUE(table.players[0]->WaitFor(is_night, 60)) << "no first mafia night";
  WirePlayer* nostra = nullptr;
  for (auto& p : table.players)
    if (p->role_name() == "Nostra") nostra = p.get();
  ASSERT_NE(nostra, nullptr) << "no Nostra dealt";
  const std::string offer(wire::Name(wire::StateKind::NostraChoose));
  auto offered = [&](const Message& m) {
    return m.event == "activities" && m.general.data && m.general.data->state == offer;
  };
  auto offer_seen = nostra->WaitFor(offered, 60);
  ASSERT_TRUE(offer_seen) << "the Nostra was never offered its side";
  nostra->WaitFor([&](const Message& m) { return m.event == "states" && m.at > offer_seen->at && !is_night(m); }, 30);
  auto all = nostra->Messages();
  auto offer_at = std::find_if(all.begin(), all.end(), offered);
  auto night = std::find_if(all.begin(), all.end(), is_night);
  ASSERT_NE(night, all.end());
  auto next = std::find_if(std::next(night), all.end(), [](const Message& m) { return m.event == "states"; });
  ASSERT_NE(next, all.end()) << "no step after the first mafia night";
  EXPECT_LT(next, offer_at) << "the offer came before the next step, whose start hides it";
}

constexpr int kMafiaNights = 4;  // «شب های مافیا»: 13 seats, the Bomber and the Keeper among them

std::string StateOf(const Message& m) { return m.general.data && m.general.data->state ? *m.general.data->state : ""; }

// The Bomber plants its bomb on night 2 (the introduction night is the first); the next day the
// Keeper answers, the guesser types a code and the bomb is defused or goes off and kills the guesser.
TEST(GameRankedTest, BomberPlantsABombThatIsDefusedOrExplodesTheNextDay) {
  testsupport::GameServer server(Fast());
  wireplayer::Policy policy;
  policy.quiet_days = 10;  // no exile before the bomb: the Bomber lives to night 2, no card locks it
  Table table = SeatRanked(server, kMafiaNights, 13, 23, policy);
  ASSERT_EQ(table.players.size(), 13u);
  auto bomb_over = [](const Message& m) {
    auto s = StateOf(m);
    return m.event == "states" && (s == "bomb_defused" || s == "bomb_exploded" || s == "darks_won" ||
                                   s == "whites_won" || s == "independent_won");
  };
  ASSERT_TRUE(table.players[0]->WaitFor(bomb_over, 60)) << "neither the bomb's end nor a win";
  WirePlayer* bomber = nullptr;
  for (auto& p : table.players)
    if (p->role_name() == "Bomber") bomber = p.get();
  ASSERT_NE(bomber, nullptr) << "no Bomber dealt";
  std::optional<int> target;
  for (const auto& s : bomber->Decisions())
    if (IsAbilityUse(s, "bomb")) {
      // api/lobbies/action/<room>/bomb/<seat>/<target>/<code>
      auto parts = s.path.substr(s.path.find("/bomb/") + 6);
      target = std::atoi(parts.substr(parts.find('/') + 1).c_str());
    }
  ASSERT_TRUE(target) << "the Bomber planted no bomb";
  auto steps = StepsOf(*table.players[0]);
  auto at = [&](const std::string& name) {
    return std::find_if(steps.begin(), steps.end(), [&](const Message& m) { return StateOf(m) == name; });
  };
  auto keeper = at("keeper_choose"), guess = at("guess_code");
  auto end = std::find_if(steps.begin(), steps.end(),
                          [](const Message& m) { return StateOf(m) == "bomb_defused" || StateOf(m) == "bomb_exploded"; });
  if (end == steps.end()) {
    // The bombed seat died the same night (a shot resolves before the bomb): no bomb lies.
    auto day = std::find_if(steps.begin(), steps.end(), [](const Message& m) {
      const std::string s = StateOf(m);
      return (s == "new_round" && m.general.data->current_round == std::optional<std::string>("2")) ||
             s == "darks_won" || s == "whites_won" || s == "independent_won";
    });
    ASSERT_NE(day, steps.end());
    if (StateOf(*day) != "new_round") {
      // The night's deaths ended the game at dawn: no day came for the bomb.
      EXPECT_EQ(keeper, steps.end());
      RecordProperty("bomb", "the game ended at dawn");
      return;
    }
    EXPECT_NE(day->general.data->states->at(*target).state, "in_game") << "a bomb on a living seat was lost";
    EXPECT_EQ(keeper, steps.end());
    RecordProperty("bomb", "its seat died the same night");
    return;
  }
  RecordProperty("bomb", StateOf(*end));
  ASSERT_LT(keeper, guess) << "the Keeper is asked before the code";
  ASSERT_LT(guess, end);
  const int guesser = guess->general.data->currentOrder.value_or(-1);
  EXPECT_TRUE(guesser == *target || table.players[guesser]->role_name() == "Keeper") << guesser;
  if (StateOf(*end) == "bomb_exploded") EXPECT_NE(end->general.data->states->at(guesser).state, "in_game");
}

}  // namespace
}  // namespace servertest
