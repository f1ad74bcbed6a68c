/*
 * Builds clients for accounts on the test broker and drives them through the engine's ticks.
 * Options provides the login, NewClient ties the client to the fixture's engine, and StateLog
 * keeps what its state handler is told.
 */
#include "tests/platform_realtime/realtime_test_support.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace realtimetest {

RealtimeTest::RealtimeTest() = default;

realtime::ClientOptions RealtimeTest::Options(const std::string& id, bool create_account) {
  realtime::ClientOptions options;
  options.client_id = id;
  options.username = id;
  // Without an account the password is just a filler; tests that need a certain one replace it.
  options.password = create_account ? broker.AddAccount(id).password : "none";
  options.host = broker.host();
  options.port = broker.port();
  return options;
}

std::unique_ptr<realtime::MqttClient> RealtimeTest::NewClient(const std::string& id) {
  return NewClient(Options(id));
}

std::unique_ptr<realtime::MqttClient> RealtimeTest::NewClient(const realtime::ClientOptions& options) {
  return std::make_unique<realtime::MqttClient>(engine, options);
}

// The assertion ends only this helper, so the caller goes on after a failure.
void RealtimeTest::ConnectNow(realtime::Client& client) {
  client.Connect();
  ASSERT_TRUE(Until([&] { return client.state() == realtime::ConnectionState::Connected; }))
      << realtime::StateName(client.state());
}

void RealtimeTest::Settle(int frames) {
  for (int i = 0; i < frames; ++i) {
    engine.Tick();
    // Real time for the network: 20 frames make about 10 milliseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

StateLog::StateLog(realtime::Client& client) {
  // The handler holds this, so the log must stay in place while the client delivers changes.
  client.OnStateChange([this](const realtime::StateChange& change) {
    states.push_back(change.current);
    reasons.push_back(change.reason);
  });
}

bool StateLog::Saw(realtime::ConnectionState state) const {
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::string StatesText(const std::vector<realtime::ConnectionState>& states) {
  std::string out;
  for (auto s : states) out += std::string(out.empty() ? "" : " ") + realtime::StateName(s);
  return out;
}

}  // namespace realtimetest
