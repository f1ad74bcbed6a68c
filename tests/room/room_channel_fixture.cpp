/*
 * Puts the room under test on a live broker. The room gets its MQTT client from a factory placed
 * in its context, a second client signed in as "42" listens on the room's channel, and a publisher
 * speaks for the server. SetUp has to succeed before Connected(), which scripts the HTTP answers,
 * enters the room and probes until a server message lands in the store. Published() then brackets
 * the traffic with a marker in each direction, so a test reads exactly what the room sent without
 * sleeping.
 */
#include "tests/room/room_channel_fixture.h"

#include "engine/scene_manager.h"

namespace roomtest {

namespace keys = foundation::keys;
using realtime::ConnectionState;

namespace {
const std::string kRoster = PlayerJson("40", "Ali", "dark") + "," + PlayerJson("41", "Me") + "," +
                            PlayerJson("42", "Sara") + "," + PlayerJson("43", "Reza");
}  // namespace

ConnectedRoom::ConnectedRoom() {
  context.realtime_host = broker.host();
  context.realtime_port = broker.port();
  // The lambda captures the fixture, so it may only be called while the fixture is alive.
  context.make_realtime = [this](const realtime::ClientOptions& o) {
    return std::make_unique<realtime::MqttClient>(engine, o);
  };
}

void ConnectedRoom::SetUp() {
  std::string error;
  ASSERT_TRUE(publisher.Connect(&error)) << error;
  broker.AddAccount("41", "secret-token");
  store.SetInt(keys::kGameId, 7);

  realtime::ClientOptions other;
  other.client_id = other.username = "42";
  other.password = broker.AddAccount("42").password;
  other.host = broker.host();
  other.port = broker.port();
  sara = std::make_unique<realtime::MqttClient>(engine, other);
  sara->GetChannel("room-a").Subscribe("activities", [this](const realtime::Message& m) { seen.push_back(m.data); });
  sara->Connect();
  ASSERT_TRUE(Until([&] { return sara->state() == ConnectionState::Connected; }));
}

room::LoadingRoom& ConnectedRoom::Connected() {
  const std::string answer = R"({"status":true,"data":{"channel":"room-a","connection":"41",)"
                             R"("current_state":"created","minimum_players":5,"players":[)" +
                             kRoster + "]}}";
  Answer("/api/lobbies/join/7", answer);
  Answer("/api/lobbies/list/room-a", answer);
  Answer("/api/lobbies/checkme/room-a", R"({"status":true,"data":{"response":"yes"}})");
  room::LoadingRoom& r = Enter();
  EXPECT_TRUE(Until([&] { return room::LoadingRoom::_connected && room::LoadingRoom::_subscribed; }));
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/lobbies/list/room-a") >= 1 && http.in_flight() == 0; }));
  // Subscriptions settle on the broker: the first probe that comes back proves later messages arrive.
  bool live = false;
  for (int attempt = 0; attempt < 50 && !live; ++attempt) {
    // A probe sent before the subscription is active can be lost, so it is sent again, up to 50
    // times with a wait of 0.2 each, and stops at the first that arrives.
    FromServer("activities", R"({"state":"CurrentScenario","response":"probe"})");
    live = engine.RunUntil([&] { return store.GetString(keys::kCurrentScenario) == "probe"; }, 0.2);
  }
  EXPECT_TRUE(live) << "server messages never reached the room";
  // Several probes may still be on their way, and the room has already published while entering;
  // flushing here gives the test an empty record to start from.
  Flush();
  return r;
}

void ConnectedRoom::FromServer(const std::string& event, const std::string& data) {
  ASSERT_TRUE(publisher.Publish(realtime::topics::ServerToClient("room-a", "41", event),
                                R"({"status":true,"data":)" + data + "}"));
}

void ConnectedRoom::FromSara(const std::string& data) {
  sara->GetChannel("room-a").Publish("activities", R"({"status":true,"data":)" + data + "}");
}

std::vector<std::string> ConnectedRoom::Published() {
  // The room's own marker comes after everything the room published before it, and reaches Sara.
  static int marker = 0;
  const std::string word = "marker-" + std::to_string(++marker);
  room()->PublishActivity(std::nullopt, word, std::nullopt);
  size_t at = 0;
  EXPECT_TRUE(Until([&] {
    for (at = 0; at < seen.size(); ++at)
      if (seen[at].find(word) != std::string::npos) return true;
    return false;
  }));
  // The marker's index cuts the list: with seen = {a, b, marker}, at is 2 and {a, b} is returned.
  // If the wait failed, at equals the size and everything is returned.
  std::vector<std::string> before(seen.begin(), seen.begin() + static_cast<long>(std::min(at, seen.size())));
  // And a marker of the server's reaches the room after the server's earlier messages.
  FromServer("activities", R"({"state":"CurrentScenario","response":")" + word + R"("})");
  EXPECT_TRUE(Until([&] { return store.GetString(keys::kCurrentScenario) == word; }));
  seen.clear();
  return before;
}

size_t ConnectedRoom::Count(const std::vector<std::string>& texts, const std::string& word) {
  size_t n = 0;
  for (auto& t : texts)
    if (t.find(word) != std::string::npos) ++n;
  return n;
}

}  // namespace roomtest
