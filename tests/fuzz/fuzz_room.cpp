// Room messages from the socket side: each input is a list of MQTT messages that a fake broker puts
// on the room client's socket, read by the real MqttClient (topic scheme, payload checks, delivery)
// and handed to the real room scene's handlers (states, activities, speakers, listeners, connected,
// disconnected, darks, presence), headless on a virtual clock. Every input gets a freshly entered
// room, so a crash replays from its input alone.
//
// Input: one message per line, "<where> <payload>". <where> is "s<event>" for the server's event to
// this client, "a<client>" for activities published by that client, "p<client>" for a presence
// record (empty payload: the member left), "t<virtual seconds>" to let time pass (no payload), or a
// raw topic.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "platform/crash/reporter.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/realtime/message_check.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/topics.h"
#include "room/room_controller.h"
#include "tests/fuzz/fake_broker.h"
#include "tests/support/http_fixture/http_fixture.h"
#include "tests/support/process.h"

namespace {

namespace keys = foundation::keys;
namespace topics = realtime::topics;
using room::LoadingRoom;

constexpr const char* kRoom = "room-a";
constexpr const char* kSelf = "41";

std::string PlayerJson(const std::string& connection, const std::string& name, const std::string& side) {
  return R"({"connection":")" + connection + R"(","name":")" + name + R"(","side":")" + side +
         R"(","state":"in_game","avatar":null,"icon":null})";
}

// The process's one stack: store, HTTP answers like the game server's, the fake broker.
struct Stack {
  Stack() : crash(platform::crash::Config{.data_folder = dir.path()}) {
    // Quiet unless asked: the handlers log every refused message, and fuzzing sends little else.
    if (!std::getenv("MAFIA_FUZZ_LOG")) {
      platform::log::LogOptions quiet;
      quiet.to_stderr = false;
      platform::log::Configure(quiet);
    }
    engine.scenes().SetSceneFolder(testsupport::SourceDir() + "/scenes");
    engine.scenes().Register(ChangeScene::kHomepage, nullptr);
    context.app = AppContext{&engine, &store, &http, &crash, &change};
    context.base_address = server.base_url();
    context.banner_url = server.base_url() + "static/banner.png";
    context.realtime_host = "127.0.0.1";
    context.realtime_port = broker.port();
    context.make_realtime = [this](const realtime::ClientOptions& o) {
      auto options = o;
      options.retry_seconds = 0.05;
      return std::make_unique<realtime::MqttClient>(engine, options);
    };
    const std::string players =
        PlayerJson("40", "Ali", "dark") + "," + PlayerJson(kSelf, "Me", "white") + "," +
        PlayerJson("42", "Sara", "independent");
    server.AnswerByDefault({.status = 404, .body = "{}"});
    server.Answer("/api/lobbies/join/7",
                  {.body = R"({"status":true,"data":{"channel":"room-a","connection":"41",)"
                           R"("current_state":"created","minimum_players":4,"players":[)" +
                           players + "]}}"});
    server.Answer("/api/lobbies/list/room-a",
                  {.body = R"({"status":true,"data":{"connection":"41","current_state":"created",)"
                           R"("minimum_players":4,"players":[)" +
                           players + "]}}"});
    server.Answer("/api/lobbies/checkme/room-a", {.body = R"({"status":true,"data":{"response":"yes"}})"});
  }

  LoadingRoom* Room() {
    engine::Object* holder = engine.scenes().Find(LoadingRoom::kControllerObject);
    return holder ? holder->Get<LoadingRoom>() : nullptr;
  }
  // Frames with the broker pumped in between, until `done` or 10 real seconds (the HTTP answers come
  // from the fixture's thread, which a busy machine may keep waiting).
  bool Run(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0;; ++i) {
      broker.Pump();
      if (done()) return true;
      engine.Tick();
      if (i % 64 == 63) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::yield();
      }
    }
  }

  testsupport::TempDir dir;
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  platform::prefs::Prefs store{platform::prefs::Prefs::PathIn(dir.path()), &engine};
  testsupport::HttpFixture server;
  platform::http::Client http{engine};
  platform::crash::Reporter crash;
  ChangeScene change{engine.scenes(), crash};
  room::RoomContext context;
  fuzzing::FakeBroker broker;
  int sentinels = 0;
};

Stack& TheStack() {
  static Stack* stack = new Stack();  // lives to the process's end, like the app's services
  return *stack;
}

std::string TopicOf(std::string_view where) {
  if (where.empty()) return std::string();
  std::string_view rest = where.substr(1);
  switch (where[0]) {
    case 's':
      return topics::ServerToClient(kRoom, kSelf, rest);
    case 'a':
      return topics::FromClient(kRoom, rest, "activities");
    case 'p':
      return topics::Presence(kRoom, rest);
    default:
      return std::string(where);
  }
}

// How many inputs one visit of the room takes. Loading the room scene costs ~50 ms under the
// sanitizers, so fuzzing reuses a visit for a while; replays (and MAFIA_FUZZ_FRESH=1) enter afresh
// for every input, so a kept input always replays from its own bytes.
int InputsPerVisit() {
  static const int n = std::getenv("MAFIA_FUZZ_FRESH") ? 1 : 64;
  return n;
}

LoadingRoom* Enter(Stack& s) {
  // A fresh visit: class state of a new process, a seated player of game 7.
  LoadingRoom::ResetClassState();
  s.store.SetString(keys::kToken, "secret-token");
  s.store.SetInt(keys::kId, 41);
  s.store.SetInt(keys::kGameId, 7);
  LoadingRoom::Register(s.engine.scenes(), s.context);
  s.engine.scenes().Load(LoadingRoom::kSceneName);
  s.engine.Tick();
  LoadingRoom* r = s.Room();
  if (!r) std::abort();
  if (!s.Run([&] { return LoadingRoom::_connected && LoadingRoom::_subscribed && s.broker.subscribes() >= 3 &&
                          s.http.in_flight() == 0; }))
    std::abort();  // the harness itself is broken: no input could be tested
  // The sentinel: a push on the broadcast topic comes after everything published before it.
  r->_realtime->OnPushMessage([&s](const realtime::PushMessage&) { ++s.sentinels; });
  return r;
}

void Leave(Stack& s) {
  s.engine.scenes().Load(ChangeScene::kHomepage);
  s.engine.Tick();
  s.broker.Pump();
  s.broker.Drop();
  s.store.DeleteAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Stack& s = TheStack();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static LoadingRoom* r = nullptr;
  static int inputs_in_visit = 0;
  static int r_connection = 0;
  // A visit that ended (the room went home, the connection is gone) or is used up starts over.
  if (r && (s.Room() != r || !s.broker.connected() || s.broker.connections() != r_connection || inputs_in_visit >= InputsPerVisit())) {
    Leave(s);
    r = nullptr;
  }
  if (!r) {
    r = Enter(s);
    r_connection = s.broker.connections();
    inputs_in_visit = 0;
  }
  ++inputs_in_visit;

  const int before = s.sentinels;
  const int connection = s.broker.connections();
  int sent = 0;

  size_t start = 0;
  while (start <= input.size() && s.Room() == r) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    size_t space = line.find(' ');
    std::string_view where = line.substr(0, space);
    std::string_view payload = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (!where.empty() && where[0] == 't') {
      // Let virtual time pass (bounded), with the broker answered while routines run.
      int tenths = 0;
      for (char c : where.substr(1))
        if (c >= '0' && c <= '9') tenths = std::min(tenths * 10 + (c - '0'), 600);
      for (int i = 0; i < tenths && s.Room() == r; ++i) {
        s.broker.Pump();
        s.engine.Advance(0.1);
      }
      continue;
    }
    std::string topic = TopicOf(where);
    // A broker delivers only topics that are UTF-8 without wildcards; anything else never arrives.
    if (topic.empty() || !realtime::IsUtf8(topic) || topic.find_first_of(std::string("+#\0", 3)) != std::string::npos)
      continue;
    if (!s.broker.Publish(topic, payload) || !s.broker.Publish(topics::PushAll(), "sentinel")) break;
    ++sent;
    // A packet libmosquitto refuses (a topic that is not UTF-8) ends the connection: so does the input.
    auto dropped = [&] { return !s.broker.connected() || s.broker.connections() != connection; };
    if (!s.Run([&] { return s.sentinels - before >= sent || s.Room() != r || dropped(); })) std::abort();
    if (dropped()) break;
  }
  // What the messages started (HTTP calls, routines) runs out before the next input.
  s.Run([&] { return s.Room() != r || s.http.in_flight() == 0; });
  if (InputsPerVisit() == 1) {
    Leave(s);
    r = nullptr;
  }
  return 0;
}
