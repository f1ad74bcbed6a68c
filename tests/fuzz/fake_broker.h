// Just enough of an MQTT 5 broker, in the fuzzing process, for one client at a time: it accepts the
// client's connection, grants its login and subscriptions, acknowledges its publishes, and puts the
// PUBLISH packets a fuzz input names on the client's socket. No thread: Pump() runs between frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzing {

class FakeBroker {
 public:
  FakeBroker();  // listens on a free loopback port
  ~FakeBroker();
  FakeBroker(const FakeBroker&) = delete;
  FakeBroker& operator=(const FakeBroker&) = delete;

  int port() const { return port_; }
  // Accepts a waiting client, reads what it sent and answers it. Never blocks.
  void Pump();
  bool connected() const { return client_ >= 0 && connack_sent_; }
  // A QoS 0 PUBLISH to the client; false when no client is connected.
  bool Publish(std::string_view topic, std::string_view payload);
  // Drops the client's connection (after it left, or to start the next input clean).
  void Drop();
  // How many SUBSCRIBE packets the current client has sent.
  int subscribes() const { return subscribes_; }
  // How many connections were accepted so far (a reconnection shows as a new one).
  int connections() const { return connections_; }

 private:
  void Handle(uint8_t type, uint8_t flags, std::string_view body);
  void Write(std::string_view bytes);

  int listener_ = -1;
  int port_ = 0;
  int client_ = -1;
  bool connack_sent_ = false;
  int subscribes_ = 0;
  int connections_ = 0;
  std::string in_;
};

}  // namespace fuzzing
