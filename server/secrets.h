// The broker logins of the game server: the plugin's administrating user (to add accounts at
// sign-in) and the server user (to publish room events). Read from the environment or from a
// credentials file (KEY=VALUE lines, as deploy/broker-setup.sh writes them); never from flags, never
// logged, never built in.
#pragma once

#include <optional>
#include <string>

namespace server {

struct BrokerSecrets {
  std::string admin_user;
  std::string admin_password;
  std::string server_user;
  std::string server_password;
};

// Environment first (MAFIA_MQTT_*), then the file (MQTT_*). nullopt with `error` when a password is
// missing.
std::optional<BrokerSecrets> LoadBrokerSecrets(const std::string& credentials_file, std::string* error);

}  // namespace server
