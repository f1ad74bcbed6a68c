// The game server's connection to the broker, as the server user: publishes room events on the
// recipients' topics and watches presence. Blocking and thread-safe; its own network thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/realtime/endpoint.h"

namespace realtime {

namespace detail {
class ThreadedConnection;
}

class ServerPublisher {
 public:
  explicit ServerPublisher(BrokerEndpoint server_user);
  ~ServerPublisher();
  ServerPublisher(const ServerPublisher&) = delete;
  ServerPublisher& operator=(const ServerPublisher&) = delete;

  // Waits (up to 5 s) for the broker to accept the login. Whether or not it succeeds, a network
  // thread keeps reconnecting after drops (not after a refused login).
  bool Connect(std::string* error = nullptr);
  bool connected() const;

  // QoS 1; returns once the broker acknowledged it, false when refused (not authorised), when not
  // connected or when no acknowledgement came within 5 s. From inside an on_message callback it
  // cannot wait and returns whether the message was queued.
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false);
  bool Publish(const std::string& topic, const std::string& payload, bool retain, std::string* error);

  // Pipelined QoS 1: every message goes out before any acknowledgement is awaited, then all are
  // awaited together (up to 5 s). Returns, per message, whether the broker took it.
  std::vector<bool> PublishMany(const std::vector<std::pair<std::string, std::string>>& messages);

  // `filter` may hold wildcards (rooms/+/presence/+). Kept across reconnections. `on_message` runs on
  // the publisher's network thread, with the topic and the raw payload (empty for a cleared
  // retained message, e.g. a presence left).
  void Subscribe(const std::string& filter,
                 std::function<void(const std::string& topic, const std::string& payload)> on_message);

 private:
  std::unique_ptr<detail::ThreadedConnection> connection_;
};

}  // namespace realtime
