// A player who leaves the dark team is taken off the night voice server on the real mumble-server:
// here a dark player abandons the running game from the home screen. It is kicked at once, not when
// the step ends, and its teammate stays.
#include <gtest/gtest.h>

#include "tests/voice_gate/gate_support.h"

namespace gatetest {
namespace {

using servertest::Table;
using wireplayer::Message;

constexpr int kClassicTen = 2;  // Godfather, Mafia, Nostra and seven of the city
constexpr double kTimeScale = 2;

TEST(VoiceGateNightKickTest, ADarkPlayerWhoAbandonsTheGameIsKickedFromTheNightServerAtOnce) {
  GatedStack stack(kTimeScale);
  Account probe = stack.game->SignIn("آزمون");
  ASSERT_TRUE(stack.WaitGate(probe));
  wireplayer::Policy idle;
  idle.act = false;  // nobody passes: the blind day's first turn lasts its whole time
  Table table = servertest::SeatRanked(*stack.game, kClassicTen, 10, 7, idle);
  ASSERT_EQ(table.players.size(), 10u);
  auto turn = table.players[0]->WaitFor(
      [](const Message& m) { return m.event == "states" && m.general.data && m.general.data->state == "started"; }, 60);
  ASSERT_TRUE(turn);

  // The dark team (its members' copies show two dark seats); the speaker is seat 0.
  std::vector<size_t> dark;
  for (size_t s = 0; s < table.players.size(); ++s) {
    auto steps = servertest::StepsOf(*table.players[s]);
    int darks = 0;
    if (!steps.empty() && steps.back().general.data->states)
      for (const auto& seat : *steps.back().general.data->states) darks += seat.side == std::string("dark");
    if (darks >= 2) dark.push_back(s);
  }
  ASSERT_EQ(dark.size(), 2u);
  const size_t leaver = dark[0] == 0 ? dark[1] : dark[0];
  const size_t stayer = leaver == dark[0] ? dark[1] : dark[0];
  auto v_leaver = stack.Client(table.players[leaver]->account(), /*night=*/true);
  auto v_stayer = stack.Client(table.players[stayer]->account(), /*night=*/true);
  ASSERT_TRUE(v_leaver->SignIn());
  ASSERT_TRUE(v_stayer->SignIn());
  ASSERT_TRUE(v_leaver->Join(table.channel));
  ASSERT_TRUE(v_stayer->Join(table.channel));

  ASSERT_EQ(stack.game->Get("api/lobbies/close-open", table.players[leaver]->account().token).status, 200);
  EXPECT_TRUE(v_leaver->PumpUntil([&] { return v_leaver->closed(); }, 4)) << "still on the night server";
  v_stayer->Pump(0.3);
  EXPECT_FALSE(v_stayer->closed()) << "the teammate was kicked too";
  ASSERT_EQ(servertest::StepsOf(*table.players[0]).back().checksum, turn->checksum)
      << "the step ended meanwhile: its new floor, not the departure, may have done it";
}

}  // namespace
}  // namespace gatetest
