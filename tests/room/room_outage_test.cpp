// The broker goes away for longer than the game server holds its events while the game moves on: the
// turn passes to this client in the meantime, and that step is lost. When the broker is back the
// client must be on the table's current step, with its turn open, and its pass must be accepted.
#include <gtest/gtest.h>

#include <chrono>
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
using Clock = std::chrono::steady_clock;

// Slow enough that a turn (40 game seconds and its clip) outlasts the outage and the way back.
constexpr double kScale = 1.5;
constexpr int kThreeSeats = 1;
// Longer than the server's hold on an unpublished event (a publish and a reconnection, 5 s each).
constexpr auto kOutage = std::chrono::milliseconds(11000);

class RoomThroughAnOutage : public RoomOnGame {
 protected:
  RoomThroughAnOutage() : RoomOnGame(kScale) {}
  // Runs the room's clock at the server's pace until `done` or `seconds` of real time.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (done()) return true;
      PacedFrame();
      if (!room()) return false;
    }
    return done();
  }
  std::unique_ptr<wireplayer::WirePlayer> Seat(const char* name) {
    wireplayer::Policy quiet;
    quiet.act = false;  // the test passes its turns
    auto p = std::make_unique<wireplayer::WirePlayer>(game, game.SignIn(name), quiet);
    p->set_acting(false);
    auto joined = p->JoinRanked(kThreeSeats);
    EXPECT_TRUE(joined);
    if (joined) EXPECT_TRUE(p->Connect(*joined->data->channel));
    return p;
  }
  bool MyTurn(int32_t seat) {
    return store.GetString(keys::kStep) == "talking" && store.GetInt(keys::kSpeakerID) == seat &&
           LoadingRoom::_canNext;
  }

};

TEST_F(RoomThroughAnOutage, AStepPublishedWhileTheBrokerWasAwayReachesTheClientWhenItIsBack) {
  // Seat 0 speaks first; this client is seat 1, the next turn.
  auto first = Seat("بهار");
  store.SetInt(keys::kGameId, kThreeSeats);
  Enter();
  ASSERT_TRUE(RunUntil([&] { return store.GetString(keys::kStep) == "Joined" && LoadingRoom::_subscribed; }, 10));
  ASSERT_EQ(store.GetInt(keys::kCurrentPlayer), 1);
  auto third = Seat("کاوه");
  EXPECT_EQ(first->RequestStart().status, 200);
  EXPECT_EQ(third->RequestStart().status, 200);
  ASSERT_TRUE(RunUntil([&] { return store.GetString(keys::kStep) == "started"; }, 60)) << "the blind day";
  ASSERT_EQ(store.GetInt(keys::kSpeakerID), 0);
  const std::string blind_day = store.GetString(keys::kChecksum);
  auto started = first->WaitFor([&](const wireplayer::Message& m) { return m.checksum == blind_day; }, 5);
  ASSERT_TRUE(started);

  game.broker().Kill();
  // The first speaker passes over HTTP, which works without the broker: the turn is this client's.
  auto passed = first->Get("api/lobbies/next/" + first->channel() + "/" + blind_day);
  ASSERT_EQ(passed.status, 200) << passed.body;
  const auto down = Clock::now();
  RunUntil([] { return false; }, std::chrono::duration<double>(kOutage).count());
  game.broker().Start();

  // Back before the turn could have ended by its timer.
  EXPECT_TRUE(RunUntil([&] { return MyTurn(1); }, 14))
      << "still on step " << store.GetString(keys::kStep) << " of speaker " << store.GetInt(keys::kSpeakerID)
      << (getenv("MAFIA_TRACE") ? game.Log() : std::string());
  EXPECT_LT(Clock::now() - down, std::chrono::seconds(28)) << "the turn's own timer would have moved on";
  ASSERT_TRUE(MyTurn(1));
  // The pass goes to the server with the step's checksum, and the table moves to the third seat.
  const std::string mine = store.GetString(keys::kChecksum);
  ASSERT_NE(mine, blind_day);
  ASSERT_TRUE(room()->Next->Click());
  EXPECT_TRUE(RunUntil([&] { return store.GetInt(keys::kSpeakerID) == 2 && store.GetString(keys::kChecksum) != mine; },
                       10))
      << "the pass was not taken";
}

}  // namespace
}  // namespace roomtest
