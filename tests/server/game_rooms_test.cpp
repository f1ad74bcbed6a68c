// Running rooms: a friendly game with its owner, a moderator and two gods who pause and continue it
// and exile a player; a dropped connection inside the grace window and one past it; a player who
// abandons the game from the home screen.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/realtime/topics.h"
#include "tests/server/game_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

constexpr int kThreeSeats = 1;

bool IsStep(const Message& m, const std::string& step) {
  return m.event == "states" && m.general.data && m.general.data->state == step;
}
bool IsActivity(const Message& m, const std::string& kind) {
  return m.event == "activities" && m.general.data && m.general.data->state == kind;
}
std::optional<Message> LastStep(const WirePlayer& p) {
  auto steps = StepsOf(p);
  if (steps.empty()) return std::nullopt;
  return steps.back();
}

testsupport::GameServerOptions Scale(double scale) {
  testsupport::GameServerOptions o;
  o.time_scale = scale;
  return o;
}

TEST(GameRoomsTest, FriendlyGameWithGodsPausedContinuedAndAHostExile) {
  GameServer server(Scale(100));
  Account owner = server.SignIn("میزبان");
  General created = ParseOk(server.PostForm("api/lobbies/create-friendly",
                                            {{"game", "چهار نفره"}, {"name", "لابی بازی"}, {"password", ""}},
                                            owner.token));
  int64_t lobby = (*created.data->games)[0].id;
  std::vector<std::unique_ptr<WirePlayer>> seated;
  seated.push_back(std::make_unique<WirePlayer>(server, owner, wireplayer::Policy{21}));
  for (int i = 0; i < 3; ++i)
    seated.push_back(std::make_unique<WirePlayer>(server, server.SignIn("مهمان " + std::to_string(i)),
                                                  wireplayer::Policy{static_cast<uint64_t>(22 + i)}));
  std::string channel;
  for (auto& p : seated) {
    auto joined = p->JoinFriendly(lobby);
    ASSERT_TRUE(joined);
    channel = *joined->data->channel;
    ASSERT_TRUE(p->Connect(channel));
  }
  // The owner makes the last guest a moderator, then starts.
  WirePlayer& moderator = *seated[3];
  ParseOk(server.Get("api/lobbies/action/" + channel + "/changeadmin/0/" + moderator.account().connection(),
                     owner.token));
  for (auto& p : seated) p->set_acting(false);  // nobody moves until the gods are in
  ParseOk(server.Get("api/lobbies/start/" + channel, owner.token));
  // Two gods join the running game and watch it.
  std::vector<std::unique_ptr<WirePlayer>> gods;
  for (int i = 0; i < 2; ++i) {
    gods.push_back(std::make_unique<WirePlayer>(server, server.SignIn("گرداننده " + std::to_string(i))));
    auto joined = gods.back()->JoinFriendly(lobby);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->data->is_god, 1);
    ASSERT_TRUE(gods.back()->Connect(channel));
  }
  // "Start" goes to everyone; the first step waits for the role cards.
  for (auto& p : seated) EXPECT_TRUE(p->WaitFor([](const Message& m) { return IsActivity(m, "Start"); }, 5));
  auto first = gods[0]->WaitFor([](const Message& m) { return IsStep(m, "started"); }, 10);
  ASSERT_TRUE(first);
  // A god sees every seat's side; a player only its own.
  for (const auto& s : *first->general.data->states) EXPECT_TRUE(s.side && !s.side->empty());
  auto own = seated[1]->WaitFor([](const Message& m) { return IsStep(m, "started"); }, 5);
  ASSERT_TRUE(own);
  int sides = 0;
  for (const auto& s : *own->general.data->states) sides += s.side ? 1 : 0;
  EXPECT_EQ(sides, 1);  // one dark seat in this scenario: nobody has a teammate to see

  // Pause: a player may not, a god may with the step's checksum; nothing moves while paused.
  auto now = LastStep(*gods[0]);
  ASSERT_TRUE(now);
  std::string checksum = *now->general.data->checksum;
  EXPECT_FALSE(Parse(server.Get("api/lobbies/pause/" + channel + "/" + checksum, owner.token)).status);
  EXPECT_FALSE(Parse(server.Get("api/lobbies/pause/" + channel + "/stale", gods[1]->account().token)).status);
  ParseOk(server.Get("api/lobbies/pause/" + channel + "/" + checksum, gods[1]->account().token));
  size_t steps_paused = StepsOf(*gods[0]).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // 80 game seconds: longer than any step
  EXPECT_EQ(StepsOf(*gods[0]).size(), steps_paused) << "the game moved while paused";
  // A player's next is refused while paused; the god's continue sends the paused step again.
  EXPECT_FALSE(Parse(server.Get("api/lobbies/next/" + channel + "/" + checksum, owner.token)).status);
  ParseOk(server.Get("api/lobbies/next/" + channel + "/" + checksum, gods[1]->account().token));
  size_t seen = 0;
  auto again = gods[0]->WaitFor([&](const Message& m) { return m.event == "states" && ++seen > steps_paused; }, 5);
  ASSERT_TRUE(again);
  EXPECT_NE(again->general.data->checksum, checksum);
  EXPECT_EQ(again->general.data->state, now->general.data->state);

  // The moderator exiles a guest from the running game: the guest is sent back and its seat is left.
  WirePlayer& exiled = *seated[2];
  ParseOk(server.Get("api/lobbies/action/" + channel + "/exile/3/" + std::to_string(exiled.seat()),
                     moderator.account().token));
  EXPECT_TRUE(exiled.WaitFor([](const Message& m) { return IsActivity(m, "Back"); }, 5));
  auto buried = gods[0]->WaitFor(
      [&](const Message& m) { return IsActivity(m, "Killed") && m.general.data->currentOrder == exiled.seat(); }, 5);
  EXPECT_TRUE(buried);
  // A plain player may not exile.
  EXPECT_FALSE(Parse(server.Get("api/lobbies/action/" + channel + "/exile/1/0", seated[1]->account().token)).status);

  for (auto& p : seated) p->set_acting(true);
  for (auto& g : gods)
    EXPECT_TRUE(g->WaitFor(
        [](const Message& m) {
          return IsStep(m, "darks_won") || IsStep(m, "whites_won") || IsStep(m, "independent_won");
        },
        50));
  // The roster of the running game listed every seat in order, the exiled one marked "left".
  auto steps = StepsOf(*gods[0]);
  EXPECT_EQ(steps.back().general.data->states->at(exiled.seat()).state, "left");
}

TEST(GameRoomsTest, ADropInsideTheGraceWindowKeepsTheSeatAndOnePastItEndsIt) {
  GameServer server(Scale(20));  // grace window: 30 game seconds = 1.5 s
  wireplayer::Policy slow;
  slow.pass_turn = 0;  // turns run their time: the game stays long enough to drop and return
  Table table = SeatRanked(server, kThreeSeats, 3, 31, slow);
  ASSERT_EQ(table.players.size(), 3u);
  WirePlayer& a = *table.players[0];
  WirePlayer& b = *table.players[1];
  WirePlayer& c = *table.players[2];
  ASSERT_TRUE(a.WaitFor([](const Message& m) { return IsStep(m, "started"); }, 10));

  // b drops and comes back inside the window: the others see the mark go on and off.
  b.Drop();
  auto mark = a.WaitFor(
      [&](const Message& m) { return IsActivity(m, "Disconnected") && m.general.data->activity->player == b.seat(); },
      5);
  EXPECT_TRUE(mark);
  EXPECT_TRUE(a.WaitFor([](const Message& m) { return m.event == "disconnected"; }, 5));
  b.Return();
  auto back = a.WaitFor(
      [&](const Message& m) {
        if (!IsActivity(m, "ConnectionStates") || !m.general.data->players) return false;
        for (const auto& p : *m.general.data->players)
          if (p.order == b.seat()) return true;
        return false;
      },
      5);
  EXPECT_TRUE(back);
  // The roster of the running game carries the step and the speaker.
  General roster = ParseOk(server.Get("api/lobbies/list/" + table.channel, b.account().token));
  EXPECT_EQ(roster.data->current_state, "playing");
  ASSERT_TRUE(roster.data->currentState);
  EXPECT_EQ(roster.data->players->size(), 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // past the window: b is still in
  EXPECT_FALSE(a.WaitFor([&](const Message& m) { return IsActivity(m, "Killed"); }, 0.01));

  // c drops for good: past the window it is out, its seat marked "left".
  c.Drop();
  auto out = a.WaitFor(
      [&](const Message& m) { return IsActivity(m, "Killed") && m.general.data->currentOrder == c.seat(); }, 10);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->general.data->response, "left");
  General after = ParseOk(server.Get("api/lobbies/list/" + table.channel, a.account().token));
  ASSERT_EQ(after.data->players->size(), 3u);
  EXPECT_EQ((*after.data->players)[c.seat()].state, "left");
  EXPECT_EQ(server.Get("api/lobbies/checkme/" + table.channel, c.account().token).body.find("\"yes\""),
            std::string::npos);
}

TEST(GameRoomsTest, AnAbandoningPlayerPaysAndTheGameGoesOn) {
  GameServer server(Scale(100));
  wireplayer::Policy slow;
  slow.pass_turn = 0;
  Table table = SeatRanked(server, kThreeSeats, 3, 41, slow, false);
  ASSERT_EQ(table.players.size(), 3u);
  WirePlayer& quitter = *table.players[1];
  int before = Coins(server, quitter.account());
  AskStart(table);
  ASSERT_TRUE(table.players[0]->WaitFor([](const Message& m) { return IsStep(m, "started"); }, 10));
  General gone = ParseOk(server.Get("api/lobbies/close-open", quitter.account().token));
  EXPECT_EQ(gone.data->response, "deleted");
  EXPECT_EQ(Coins(server, quitter.account()), before - 100 - 100);  // entry fee, then the abandonment
  auto out = table.players[0]->WaitFor(
      [&](const Message& m) { return IsActivity(m, "Killed") && m.general.data->currentOrder == quitter.seat(); }, 5);
  EXPECT_TRUE(out);
  // Two are left: the game ends, the quitter gets no more steps.
  EXPECT_TRUE(table.players[0]->WaitFor(
      [](const Message& m) { return IsStep(m, "darks_won") || IsStep(m, "whites_won") || IsStep(m, "independent_won"); },
      30));
  size_t quitter_steps = StepsOf(quitter).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(StepsOf(quitter).size(), quitter_steps);
}

}  // namespace
}  // namespace servertest
