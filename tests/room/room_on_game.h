// A room pointed at a live game server whose clock runs `scale` times the wall clock, signed in as
// "من"; the room's virtual clock is kept at the server's pace one real frame at a time.
#pragma once

#include <chrono>
#include <thread>

#include "tests/room/room_fixture.h"
#include "tests/support/server/game_server.h"

namespace roomtest {

class RoomOnGame : public RoomTest {
 protected:
  explicit RoomOnGame(double scale) : scale_(scale), game(Scaled(scale)), me(game.SignIn("من")) {
    UseStack(game, me);
  }
  void TearDown() override { EndScene(); }

  // One real frame of the game: 10 ms of wall clock, the room's clock moved on as far as the server's.
  void PacedFrame() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Advance(0.01 * scale_);
  }

 private:
  static testsupport::GameServerOptions Scaled(double scale) {
    testsupport::GameServerOptions o;
    o.time_scale = scale;
    return o;
  }
  double scale_;

 protected:
  testsupport::GameServer game;
  testsupport::Account me;
};

}  // namespace roomtest
