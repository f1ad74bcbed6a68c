// A whole ranked game on the real local stack: mafia-server's runner with its broker, two wire players
// and this client on the real room scene, its clock run at the server's pace, from the seat to the win
// and back home.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "platform/realtime/mqtt_client.h"
#include "tests/room/room_on_game.h"
#include "tests/support/wire_player/wire_player.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

constexpr double kScale = 25;   // the server's time runs this much faster than the wall clock
constexpr int kThreeSeats = 1;  // the seeded three-player kind: Godfather, Doctor, Citizen

class RoomInAGame : public RoomOnGame {
 protected:
  RoomInAGame() : RoomOnGame(kScale) {}

};

TEST_F(RoomInAGame, ARankedGameOnTheRunnerPlaysThroughDayAndNightToTheWinAndHome) {
  store.SetInt(keys::kGameId, kThreeSeats);
  Enter();
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kStep) == "Joined" && LoadingRoom::_subscribed; }));
  std::vector<std::unique_ptr<wireplayer::WirePlayer>> others;
  for (const char* name : {"بهار", "کاوه"}) {
    others.push_back(std::make_unique<wireplayer::WirePlayer>(game, game.SignIn(name)));
    auto joined = others.back()->JoinRanked(kThreeSeats);
    ASSERT_TRUE(joined);
    ASSERT_TRUE(others.back()->Connect(*joined->data->channel));
    EXPECT_EQ(others.back()->RequestStart().status, 200);
  }
  // This client asks to start after its own role card; then the runner's steps drive it.
  std::set<std::string> steps;
  bool finished = false;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
    PacedFrame();
    if (!room()) break;
    steps.insert(store.GetString(keys::kStep));
    finished = finished || LoadingRoom::_finished;
  }
  EXPECT_TRUE(finished) << "no win step reached the client";
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage") << "the win's timer ends at home";
  EXPECT_TRUE(steps.count("started")) << "the blind day";
  EXPECT_TRUE(steps.count("end_day") || steps.count("first_mafia_night")) << "a night";
  std::string seen;
  for (const auto& s : steps) seen += s + " ";
  SCOPED_TRACE(seen);
  if (getenv("MAFIA_TRACE")) printf("steps: %s\n", seen.c_str());
  EXPECT_GE(steps.size(), 6u);
}

}  // namespace
}  // namespace roomtest
