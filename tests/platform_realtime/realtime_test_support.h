// A broker, a frame loop on a virtual clock and realtime clients of real accounts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/realtime/mqtt_client.h"
#include "tests/support/broker/broker.h"

namespace realtimetest {

class RealtimeTest : public ::testing::Test {
 protected:
  RealtimeTest();

  // Options for the account `id` (created on the broker when `create_account`).
  realtime::ClientOptions Options(const std::string& id, bool create_account = true);
  std::unique_ptr<realtime::MqttClient> NewClient(const std::string& id);
  std::unique_ptr<realtime::MqttClient> NewClient(const realtime::ClientOptions& options);

  // Ticks (virtual time standing still) until `done` or `real_seconds`.
  bool Until(const std::function<bool()>& done, double real_seconds = 10.0) {
    return engine.RunUntil(done, real_seconds);
  }
  // Connects and waits for Connected.
  void ConnectNow(realtime::Client& client);
  // Ticks a little so that anything in flight arrives: used to show that something did NOT arrive,
  // after a later message on the same path has arrived (so nothing is racing).
  void Settle(int frames = 20);

  testsupport::Broker broker;
  engine::VirtualClock clock;
  engine::Engine engine{clock};
};

// Records every state change of a client.
struct StateLog {
  explicit StateLog(realtime::Client& client);
  std::vector<realtime::ConnectionState> states;
  std::vector<std::string> reasons;
  bool Saw(realtime::ConnectionState state) const;
};

std::string StatesText(const std::vector<realtime::ConnectionState>& states);

}  // namespace realtimetest
