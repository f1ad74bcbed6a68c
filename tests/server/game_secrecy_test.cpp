// What each recipient may know, over a whole game: every message and answer each player got is
// checked against the truth a god sees at the same step. A side shows only for the own seat, for
// the dark team among itself, or when revealed to everyone; guns, the shot on the Commander and the
// night's voice lists reach only whom they concern; the targeted announcements only their target;
// the dark team's traffic only the dark team.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/server/game_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

// Kinds that concern one seat only (activity currentOrder), and the dark team's own.
const std::set<std::string> kToTheTarget = {"InspectionResult", "Locked", "Silenced", "SherlockLocked",
                                            "ForeverLocked", "Unlocked", "Nostra Choose", "Nostra Result",
                                            "Nostra Dark"};
const std::set<std::string> kToTargetAndDarks = {"Bought", "FaceOff", "SherlockSixSense"};

struct Truth {
  std::vector<std::string> sides;  // the god's copy of the step
  std::string step;
};

TEST(GameSecrecyTest, NoRecipientLearnsWhatItMayNotKnow) {
  testsupport::GameServerOptions options;
  options.time_scale = 100;
  GameServer server(options);
  Account owner = server.SignIn("میزبان");
  General created = ParseOk(server.PostForm("api/lobbies/create-friendly",
                                            {{"game", "کلاسیک"}, {"name", "لابی راز"}, {"password", ""}}, owner.token));
  int64_t lobby = (*created.data->games)[0].id;
  wireplayer::Policy policy;
  policy.vote = 0.2;
  std::vector<std::unique_ptr<WirePlayer>> players;
  policy.seed = 51;
  players.push_back(std::make_unique<WirePlayer>(server, owner, policy));
  for (int i = 1; i < 10; ++i) {
    policy.seed = 51 + i;
    players.push_back(std::make_unique<WirePlayer>(server, server.SignIn("بازیکن " + std::to_string(i)), policy));
  }
  std::string channel;
  for (auto& p : players) {
    auto joined = p->JoinFriendly(lobby);
    ASSERT_TRUE(joined);
    channel = *joined->data->channel;
    ASSERT_TRUE(p->Connect(channel));
  }
  ParseOk(server.Get("api/lobbies/start/" + channel, owner.token));
  WirePlayer god(server, server.SignIn("گرداننده"));
  ASSERT_TRUE(god.JoinFriendly(lobby));
  ASSERT_TRUE(god.Connect(channel));
  // Answers in the middle of the game: each player's roster names its own role only.
  ASSERT_TRUE(god.WaitFor([](const Message& m) { return m.event == "states" && m.general.data->state == "talking"; }, 30));
  for (auto& p : players) {
    General roster = ParseOk(server.Get("api/lobbies/list/" + channel, p->account().token));
    ASSERT_TRUE(roster.data->players);
    EXPECT_EQ(roster.data->players->size(), 10u);
    for (const auto& seat : *roster.data->players)
      if (seat.connection != p->account().connection()) EXPECT_FALSE(seat.role || seat.role_name || seat.side);
  }
  auto ended = [](const Message& m) {
    return m.event == "states" && m.general.data->state &&
           (*m.general.data->state == "darks_won" || *m.general.data->state == "whites_won" ||
            *m.general.data->state == "independent_won");
  };
  ASSERT_TRUE(god.WaitFor(ended, 55));
  for (auto& p : players) ASSERT_TRUE(p->WaitFor(ended, 5));

  // The truth of every step, by its checksum.
  std::map<std::string, Truth> truth;
  for (const auto& m : StepsOf(god)) {
    Truth t;
    t.step = *m.general.data->state;
    for (const auto& s : *m.general.data->states) {
      EXPECT_TRUE(s.side && !s.side->empty()) << "a god must see every side";
      t.sides.push_back(s.side.value_or(""));
    }
    truth[*m.general.data->checksum] = t;
  }
  // Which seats each step shows to every player (a reveal is public).
  std::map<std::string, std::vector<std::set<int>>> shown;  // checksum -> per player, seats shown

  int checked = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    WirePlayer& p = *players[i];
    const int me = p.seat();
    const std::string own = p.account().connection();
    std::string my_side;  // as my own copy of the last step says
    bool dark_team = false;
    std::set<int> revealed;  // seats whose side or role an announcement showed this player
    // A face-off swaps two roles: each of the pair already knows the role the other now holds.
    bool swapped = false;
    for (const auto& m : p.Messages())
      if (m.general.data && m.general.data->state == "FaceOff" && m.general.data->currentOrder == me) swapped = true;
    for (const auto& m : p.Messages()) {
      if (!m.general.data) continue;
      const auto& d = *m.general.data;
      if (m.event == "connected") {
        for (const auto& seat : *d.players)
          if (seat.connection != own) EXPECT_FALSE(seat.role || seat.role_name || seat.side) << m.payload;
      } else if (m.event == "speakers" || m.event == "listeners") {
        if (d.players)
          for (const auto& entry : *d.players) EXPECT_EQ(entry.connection, own) << "a voice list names another: " << m.payload;
      } else if (m.event == "states") {
        ASSERT_TRUE(d.checksum);
        auto t = truth.find(*d.checksum);
        if (t == truth.end()) continue;  // a step before the god came in
        const auto& sides = t->second.sides;
        const std::string& step = t->second.step;
        const bool win = step == "darks_won" || step == "whites_won" || step == "independent_won";
        my_side = sides[me];
        dark_team = my_side == "dark" && p.role_name() != "Nostra";
        std::set<int> visible;
        for (int s = 0; s < static_cast<int>(d.states->size()); ++s) {
          const auto& side = (*d.states)[s].side;
          if (!side || side->empty()) continue;
          EXPECT_EQ(*side, sides[s]) << "a wrong side at " << t->second.step;
          if (win || s == me || (dark_team && sides[s] == "dark")) continue;
          EXPECT_TRUE(revealed.count(s)) << "seat " << s << "'s side reached seat " << me << " unannounced at "
                                         << t->second.step;
          visible.insert(s);
        }
        auto& per_player = shown[*d.checksum];
        per_player.resize(players.size());
        per_player[i] = visible;
        if (d.gun_holders) EXPECT_EQ(*d.gun_holders, std::vector<int32_t>{me}) << m.payload;
        if (d.shot_on_commander) EXPECT_EQ(p.role_name(), "Commander");
        ++checked;
      } else if (m.event == "activities" && d.state) {
        const std::string& kind = *d.state;
        static const std::set<std::string> kReveals = {"Showed", "FullShowed", "SideShowed", "CardReborn", "Bought",
                                                       "FaceOff", "SherlockSixSense"};
        if (kReveals.count(kind) && d.currentOrder) revealed.insert(*d.currentOrder);
        if (kToTheTarget.count(kind)) EXPECT_EQ(d.currentOrder, me) << kind << " reached another: " << m.payload;
        if (kToTargetAndDarks.count(kind))
          // The face-off's suspect hands its own role over and joins the target's side: told as a
          // member of the dark team it may now be, it learns only where its old role went.
          EXPECT_TRUE(d.currentOrder == me || dark_team ||
                      (kind == "FaceOff" && (swapped || (d.role && d.role->name == p.role_name()))))
              << m.payload;
        if (kind == "Darks") EXPECT_TRUE(dark_team) << "dark traffic reached " << p.role_name() << ": " << m.payload;
        if (kind == "Action") EXPECT_EQ(d.activity ? d.activity->player : -1, me) << m.payload;
        if (kind == "OceanWakeup") EXPECT_TRUE(p.role_name() == "Ocean" || (d.ocean_friends && std::count(
            d.ocean_friends->begin(), d.ocean_friends->end(), me)));
      }
    }
  }
  EXPECT_GT(checked, 20);
  // A side one player sees beyond its own and its team's is shown to every player at that step.
  for (const auto& [checksum, per_player] : shown) {
    if (per_player.empty()) continue;
    const std::string& step = truth[checksum].step;
    if (step == "darks_won" || step == "whites_won" || step == "independent_won") continue;
    for (size_t i = 0; i < per_player.size(); ++i)
      for (int seat : per_player[i])
        for (size_t j = 0; j < per_player.size(); ++j) {
          if (players[j]->seat() == seat) continue;
          EXPECT_TRUE(per_player[j].count(seat) || truth[checksum].sides[players[j]->seat()] == "dark")
              << "seat " << seat << "'s side reached player " << i << " alone at " << step;
        }
  }
}

}  // namespace
}  // namespace servertest
