/*
 * Turns HTTP answers into records with test failures attached, and collects broker messages that
 * tests can wait for. ParseOk and RefusalText build on Parse, whose failures are recorded without
 * ending the test. A Listener's subscription callback stores messages under a mutex and wakes
 * WaitFor, which searches everything kept so far, so a message that arrived before the call still
 * counts.
 */
#include "tests/server/server_test_support.h"

#include <chrono>

#include "platform/realtime/topics.h"

namespace servertest {

General Parse(const testsupport::HttpResult& result) {
  try {
    return Models::Response::ParseGeneral(result.body);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a JSON answer (" << result.status << "): " << result.body;
    return {};
  }
}

General ParseOk(const testsupport::HttpResult& result) {
  EXPECT_EQ(result.status, 200) << result.body;
  General g = Parse(result);
  EXPECT_TRUE(g.status) << result.body;
  EXPECT_TRUE(g.data.has_value()) << result.body;
  return g;
}

std::string RefusalText(const testsupport::HttpResult& result) {
  General g = Parse(result);
  EXPECT_FALSE(g.status) << result.body;
  if (!g.error || !g.error->message) {
    ADD_FAILURE() << "refusal without a message: " << result.body;
    return "";
  }
  return *g.error->message;
}

Listener::Listener(testsupport::GameServer& server, const testsupport::Account& account) {
  connection_ = std::make_unique<realtime::ServerPublisher>(server.broker().account(account.connection(), account.token));
  std::string error;
  connected_ = connection_->Connect(&error);
}

void Listener::Subscribe(const std::string& filter) {
  connection_->Subscribe(filter, [this](const std::string& topic, const std::string& payload) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back({topic, payload});
    }
    changed_.notify_all();
  });
}

bool Listener::Publish(const std::string& topic, const std::string& payload, bool retain) {
  return connection_->Publish(topic, payload, retain);
}

std::optional<Received> Listener::WaitFor(const std::function<bool(const Received&)>& match, double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Index of the first message not yet tested. The list only grows, so each wake-up tests new
  // arrivals alone. `match` runs with the mutex held and must not call back into All or WaitFor.
  size_t checked = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    for (; checked < received_.size(); ++checked)
      if (match(received_[checked])) return received_[checked];
    // The deadline is fixed, so early wake-ups don't extend the wait. A message may be stored just
    // as time runs out, hence the last pass before giving up.
    if (changed_.wait_until(lock, end) == std::cv_status::timeout) {
      for (; checked < received_.size(); ++checked)
        if (match(received_[checked])) return received_[checked];
      return std::nullopt;
    }
  }
}

std::vector<Received> Listener::All() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::function<bool(const Received&)> IsEvent(const std::string& channel, const testsupport::Account& account,
                                             const std::string& event) {
  std::string topic = realtime::topics::ServerToClient(channel, account.connection(), event);
  return [topic](const Received& r) { return r.topic == topic; };
}

}  // namespace servertest
