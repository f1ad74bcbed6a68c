// The game server's broker secrets: the server user (to publish room events) and the key it signs
// account tokens with, which the broker's auth plugin checks. Read from the environment or from a
// credentials file (KEY=VALUE lines, as deploy/broker-setup.sh writes them); never from flags, never
// logged, never built in.
#pragma once

#include <optional>
#include <string>

namespace server {

struct BrokerSecrets {
  std::string server_user;
  std::string server_password;
  std::string token_key;  // raw bytes
};

// Environment first (MAFIA_MQTT_*), then the file (MQTT_*). nullopt with `error` when the password or
// the key is missing.
std::optional<BrokerSecrets> LoadBrokerSecrets(const std::string& credentials_file, std::string* error);

}  // namespace server
