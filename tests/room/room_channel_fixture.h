// A ranked room of four seats connected to a real broker, with a second player's client on the same
// channel: what the room publishes arrives there, and what that player publishes reaches the room
// from the player's own connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/format/store_keys.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/room/room_fixture.h"
#include "tests/support/broker/broker.h"

namespace roomtest {

class ConnectedRoom : public RoomTest {
 protected:
  ConnectedRoom();
  void SetUp() override;
  void TearDown() override { EndScene(); }

  // Seats 0..3 are "40", "41" (this player), "42", "43"; the room waits for a fifth.
  room::LoadingRoom& Connected();
  // Publishes `data` (the General's data) on "activities" as the server, or as Sara (client 42).
  void FromServer(const std::string& event, const std::string& data);
  void FromSara(const std::string& data);
  // Waits until everything published so far has reached the room and Sara.
  void Flush() { (void)Published(); }
  // What the room published since the last call, in order (the JSON texts Sara saw).
  std::vector<std::string> Published();
  // The published texts holding `word`.
  static size_t Count(const std::vector<std::string>& texts, const std::string& word);
  std::vector<std::string> seen;

  testsupport::Broker broker;
  realtime::ServerPublisher publisher{broker.server_user()};
  std::unique_ptr<realtime::MqttClient> sara;
};

}  // namespace roomtest
