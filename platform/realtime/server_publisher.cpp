/*
 * Forwards its calls to one ThreadedConnection, which does the locking, waiting and network work;
 * this layer adds the fixed time limit and the client id prefix.
 */
#include "platform/realtime/server_publisher.h"

#include "platform/realtime/threaded_connection.h"

namespace realtime {

namespace {
constexpr double kTimeoutSeconds = 5.0;
}

ServerPublisher::ServerPublisher(BrokerEndpoint server_user)
    : connection_(std::make_unique<detail::ThreadedConnection>(std::move(server_user), "mafia-server")) {}

// Defined here because the unique_ptr needs the complete ThreadedConnection type to delete it.
ServerPublisher::~ServerPublisher() = default;

bool ServerPublisher::Connect(std::string* error) { return connection_->Connect(error, kTimeoutSeconds); }

bool ServerPublisher::connected() const { return connection_->connected(); }

bool ServerPublisher::Publish(const std::string& topic, const std::string& payload, bool retain) {
  return Publish(topic, payload, retain, nullptr);
}

bool ServerPublisher::Publish(const std::string& topic, const std::string& payload, bool retain,
                              std::string* error) {
  return connection_->Publish(topic, payload, retain, error, kTimeoutSeconds);
}

std::vector<bool> ServerPublisher::PublishMany(const std::vector<std::pair<std::string, std::string>>& messages) {
  return connection_->PublishMany(messages, kTimeoutSeconds);
}

void ServerPublisher::Subscribe(const std::string& filter,
                                std::function<void(const std::string&, const std::string&)> on_message) {
  // With wait off, the call returns without the broker's answer; before a connection exists the
  // filter is only recorded, and it is sent at login.
  connection_->Subscribe(filter, std::move(on_message), false, nullptr, kTimeoutSeconds);
}

}  // namespace realtime
