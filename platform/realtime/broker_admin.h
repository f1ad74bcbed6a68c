// Broker accounts, managed through mosquitto's dynamic security plugin over MQTT, so an account added
// at sign-in can log in at once without a broker restart. Blocking and thread-safe: the game server
// calls it from its own request threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/realtime/endpoint.h"

namespace realtime {

namespace detail {
class ThreadedConnection;
}

class BrokerAdmin {
 public:
  // `admin`: the plugin's administrating user.
  explicit BrokerAdmin(BrokerEndpoint admin);
  ~BrokerAdmin();
  BrokerAdmin(const BrokerAdmin&) = delete;
  BrokerAdmin& operator=(const BrokerAdmin&) = delete;

  // Creates the account, or gives an existing one the new password. `username` is a decimal account
  // id (anything else is refused, so no call can touch the administrating or the server user); the
  // password is the account's bearer token and is stored by the broker only as a salted hash. The
  // account may then publish on rooms/+/from/<id>/# and rooms/+/presence/<id> and read
  // rooms/+/to/<id>/#, rooms/+/from/+/activities, rooms/+/presence/+, push/<id> and push/all.
  bool SetAccount(const std::string& username, const std::string& password, std::string* error = nullptr);
  // Deletes the account and its role; its open connections are closed by the broker. Removing an
  // account that does not exist succeeds.
  bool RemoveAccount(const std::string& username, std::string* error = nullptr);

  // The dynamic-security role that carries the account's own topics.
  static std::string AccountRole(const std::string& username);
  // The role shared by every account (the topics without an id), written by deploy/broker-setup.sh.
  static constexpr const char* kSharedAccountRole = "account";

 private:
  struct Reply;
  bool Ensure(std::string* error);
  // Sends the commands in one message and fills each one's error text ("" on success), in order.
  bool Run(std::vector<std::string> commands_json, std::vector<std::string>* errors, std::string* error);

  BrokerEndpoint endpoint_;
  std::mutex call_mutex_;  // one command at a time per admin connection
  std::unique_ptr<detail::ThreadedConnection> connection_;
  std::shared_ptr<Reply> reply_;
};

}  // namespace realtime
