// The room's hot paths: applying a roster push of twelve seats, one frame of a room with eighteen
// seats, and a game step of twelve seats (a day turn, a mafia night) from its "states" message to the
// frame it triggers, against a tick of the same scene without its controller (the baseline).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/records/json_mapping.h"
#include "foundation/scene/change_scene.h"
#include "platform/crash/reporter.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"
#include "room/seat_table.h"
#include "tests/support/http_fixture/http_fixture.h"

namespace {

std::string TempFolder() {
  char pattern[] = "/tmp/mafia-bench-room-XXXXXX";
  return mkdtemp(pattern);
}

// A room scene in a frame loop on a virtual clock. A loopback server answers the ranked join with a
// room whose table is not known yet and refuses everything else, so the room sits in its waiting
// state (a refused join would send it home).
struct Room {
  explicit Room(bool with_controller)
      : folder(TempFolder()),
        store(platform::prefs::Prefs::PathIn(folder), &e),
        http(e),
        crash(platform::crash::Config{.data_folder = folder}),
        change(e.scenes(), crash) {
    platform::log::Configure({.to_stderr = false, .file_path = {}, .min_level = platform::log::Level::Error});
    e.scenes().SetSceneFolder(std::string(MAFIA_SOURCE_DIR) + "/scenes");
    store.SetInt("Id", 41);
    store.SetString("Connection", "41");
    if (with_controller) {
      room::RoomContext c;
      c.app = AppContext{&e, &store, &http, &crash, &change};
      server.AnswerByDefault({.status = 404, .body = "{}"});
      server.Answer("/api/lobbies/join/7", {.body = R"({"status":true,"data":{"channel":"room-a"}})"});
      store.SetInt("GameId", 7);
      c.base_address = server.base_url();
      c.banner_url = server.base_url() + "banner.png";
      room::LoadingRoom::Register(e.scenes(), c);
    }
    e.scenes().Load("LoadingRoom");
    Tick();
    e.RunUntil([&] { return http.in_flight() == 0; }, 5.0);
    if (with_controller) controller = e.scenes().Find("Room")->Get<room::LoadingRoom>();
  }
  ~Room() {
    room::LoadingRoom::ResetClassState();
    std::filesystem::remove_all(folder);
  }
  void Tick() {
    clock.advance(e.frame_interval());
    e.Tick();
  }

  std::string folder;
  engine::VirtualClock clock;
  engine::Engine e{clock};
  platform::prefs::Prefs store;
  // The server outlives the client.
  testsupport::HttpFixture server;
  platform::http::Client http;
  platform::crash::Reporter crash;
  ChangeScene change;
  room::LoadingRoom* controller = nullptr;
};

std::string TwelveSeatPush() {
  std::string players;
  for (int i = 0; i < 12; ++i) {
    if (i) players += ",";
    players += R"({"connection":")" + std::to_string(40 + i) + R"(","name":"بازیکن )" +
               std::to_string(i + 1) + R"(","side":")" + (i % 4 == 0 ? "dark" : "white") +
               R"(","state":"in_game","avatar":null,"icon":null,"role":null,"role_name":null,)"
               R"("selected_side":null,"role_showed":false,"side_showed":false,"is_owner":false})";
  }
  // Thirteen players are needed, so the push never locks the table.
  return R"({"status":true,"data":{"channel":"room-a","current_state":"created","maximum_players":12,)"
         R"("minimum_players":13,"players":[)" +
         players + "]}}";
}

void BM_ConnectedPushTwelveSeats(benchmark::State& state) {
  Room room(true);
  room::LoadingRoom::_maxCharacters = 12;
  room.controller->AddCharacter(12);
  realtime::Message message;
  message.channel = "room-a";
  message.name = "connected";
  message.data = TwelveSeatPush();
  message.sender = realtime::Sender::Server;
  for (auto _ : state) {
    room.controller->OnConnectedMessage(message);  // parse, then the push up to its one-frame wait
    state.PauseTiming();
    room.Tick();  // lets the push's routine end
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(message.data.size());
}
BENCHMARK(BM_ConnectedPushTwelveSeats);

void BM_ParseTwelveSeatPush(benchmark::State& state) {
  std::string data = TwelveSeatPush();
  for (auto _ : state) benchmark::DoNotOptimize(Models::Response::ParseGeneral(data));
}
BENCHMARK(BM_ParseTwelveSeatPush);

// A "states" message as the server sends it to the player on seat 1: twelve seats, only the own
// side (and, for a dark player, the team's) known.
std::string TwelveSeatStep(const std::string& step, bool dark_view) {
  std::string seats;
  for (int i = 0; i < 12; ++i) {
    bool dark = i == 0 || i == 5 || i == 9;
    std::string side = i == 1 ? (dark_view ? "\"dark\"" : "\"white\"") : (dark && dark_view ? "\"dark\"" : "null");
    seats += std::string(i ? "," : "") + R"({"side":)" + side + R"(,"state":"in_game"})";
  }
  return R"({"status":true,"data":{"state":")" + step +
         R"(","currentState":{"step":"صحبت بازیکن ۴","time":"روز اول"},"current_round":"1",)"
         R"("checksum":"5f2c9a","speakerID":3,"suspectID":0,"onVoteID":0,"judgement_round":0,)"
         R"("actionTime":30,"states":[)" +
         seats + "]}}";
}

// Parse, the handler (prologue and the step's own part), then the one frame it triggers. The
// narration and timer it starts are let run out, untimed, before the next message.
void StepEndToEnd(benchmark::State& state, const std::string& step, bool dark) {
  Room room(true);
  room::LoadingRoom::_maxCharacters = 12;
  room.controller->AddCharacter(12);
  room.store.SetInt("CurrentPlayer", 1);
  room.store.SetInt("CurrentPlayers", 12);
  room.store.SetInt("Alive", 1);
  room.store.SetString("Side", dark ? "2" : "1");
  room.store.SetString("RoleName", dark ? "Godfather" : "Doctor");
  room.store.SetInt("Abilities", 1);
  room::LoadingRoom::_inGame = true;
  realtime::Message message;
  message.channel = "room-a";
  message.name = "states";
  message.data = TwelveSeatStep(step, dark);
  message.sender = realtime::Sender::Server;
  for (auto _ : state) {
    room.store.SetString("Step", "GetRole");
    room.controller->_isJoined = true;  // voice joined by the first step
    room.controller->OnStatesMessage(message);
    room.Tick();
    state.PauseTiming();
    for (int i = 0; i < 3; ++i) {
      room.clock.advance(40);
      room.e.Tick();
    }
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(message.data.size());
}

void BM_StatesDayTurnTwelveSeats(benchmark::State& state) { StepEndToEnd(state, "talking", false); }
BENCHMARK(BM_StatesDayTurnTwelveSeats);

void BM_StatesMafiaNightTwelveSeats(benchmark::State& state) { StepEndToEnd(state, "normal_mafia_night", true); }
BENCHMARK(BM_StatesMafiaNightTwelveSeats);

// The parse alone, the first part of the handler's cost.
void BM_ParseTwelveSeatStep(benchmark::State& state) {
  std::string data = TwelveSeatStep("talking", false);
  for (auto _ : state) benchmark::DoNotOptimize(Models::Response::ParseGeneral(data));
}
BENCHMARK(BM_ParseTwelveSeatStep);

void BM_RoomFrameEighteenSeats(benchmark::State& state) {
  Room room(true);
  room::LoadingRoom::_maxCharacters = 18;
  room.controller->AddCharacter(18);
  for (auto _ : state) room.Tick();
  state.counters["objects"] = static_cast<double>(room.e.scenes().object_count());
}
BENCHMARK(BM_RoomFrameEighteenSeats);

// Baseline: the same scene, no controller, nothing to do.
void BM_IdleRoomSceneTick(benchmark::State& state) {
  Room room(false);
  for (auto _ : state) room.Tick();
  state.counters["objects"] = static_cast<double>(room.e.scenes().object_count());
}
BENCHMARK(BM_IdleRoomSceneTick);

// The same table of eighteen seats without a controller: what the seats alone cost the frame loop.
void BM_IdleRoomSceneEighteenSeatsTick(benchmark::State& state) {
  Room room(false);
  room::SeatTable table;
  auto& scenes = room.e.scenes();
  table.canvas = scenes.Find("Canvas");
  table.canvasRect = table.canvas->rect;
  table.playersParent = scenes.Find("Canvas/Table/Players");
  table.leftSideTemplate = scenes.Find("Canvas/Table/Templates/LeftSeat");
  table.rightSideTemplate = scenes.Find("Canvas/Table/Templates/RightSeat");
  table.topSideTemplate = scenes.Find("Canvas/Table/Templates/TopSeat");
  table.bottomSideTemplate = scenes.Find("Canvas/Table/Templates/BottomSeat");
  table.AddCharacter(scenes, 18, 18);
  for (auto _ : state) room.Tick();
  state.counters["objects"] = static_cast<double>(scenes.object_count());
}
BENCHMARK(BM_IdleRoomSceneEighteenSeatsTick);

}  // namespace

BENCHMARK_MAIN();
