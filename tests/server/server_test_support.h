// What the game server's tests share: answers parsed with the client's own records, and a room
// listener that logs in to the broker as an account and records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/records/json_mapping.h"
#include "platform/realtime/server_publisher.h"
#include "tests/support/server/game_server.h"

namespace servertest {

using Models::Response::General;

// The body as the client reads it; a body that is not JSON fails the test.
General Parse(const testsupport::HttpResult& result);
// Status 200, status true, and a data record.
General ParseOk(const testsupport::HttpResult& result);
// The refusal text (status false), whatever the HTTP status.
std::string RefusalText(const testsupport::HttpResult& result);

struct Received {
  std::string topic;
  std::string payload;
};

// An MQTT connection with an account's login (id, bearer token).
class Listener {
 public:
  Listener(testsupport::GameServer& server, const testsupport::Account& account);
  bool connected() const { return connected_; }
  void Subscribe(const std::string& filter);
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false);
  // Waits (real time, bounded) until a received message satisfies `match`; returns it.
  std::optional<Received> WaitFor(const std::function<bool(const Received&)>& match, double seconds = 10);
  std::vector<Received> All();

 private:
  std::unique_ptr<realtime::ServerPublisher> connection_;
  bool connected_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

// Topic test: the event `event` for client `account` in room `channel`.
std::function<bool(const Received&)> IsEvent(const std::string& channel, const testsupport::Account& account,
                                             const std::string& event);

}  // namespace servertest
