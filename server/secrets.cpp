/*
 * Gathers the broker user, password and token key. Each value is looked up on its own, so one may
 * come from the environment and another from the file, and loading stops with a message at the
 * first required value that is missing.
 */
#include "server/secrets.h"

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/realtime/broker_token.h"

namespace server {

namespace {
// A file that can't be opened gives an empty map, so the environment alone can be enough. A
// repeated key keeps its last value.
std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first '=' splits: "K=a=b" gives "a=b". Spaces are kept.
    auto eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

std::optional<BrokerSecrets> LoadBrokerSecrets(const std::string& credentials_file, std::string* error) {
  auto file = ReadKeyValues(credentials_file);
  // An empty variable counts as unset and falls through to the file, then to the fallback.
  auto pick = [&](const char* env_name, const char* file_key, const char* fallback) {
    std::string value = Env(env_name);
    if (value.empty() && file.count(file_key)) value = file[file_key];
    if (value.empty()) value = fallback;
    return value;
  };
  BrokerSecrets secrets;
  secrets.server_user = pick("MAFIA_MQTT_SERVER_USER", "MQTT_SERVER_USER", "mafia-server");
  secrets.server_password = pick("MAFIA_MQTT_SERVER_PASSWORD", "MQTT_SERVER_PASSWORD", "");
  if (secrets.server_password.empty()) {
    *error = "broker password missing: set MAFIA_MQTT_SERVER_PASSWORD or write MQTT_SERVER_PASSWORD to " +
             credentials_file;
    return std::nullopt;
  }
  auto key = realtime::broker_token::KeyFromHex(pick("MAFIA_MQTT_TOKEN_KEY", "MQTT_TOKEN_KEY", ""));
  if (!key) {
    *error = "broker token key missing: set MAFIA_MQTT_TOKEN_KEY or write MQTT_TOKEN_KEY (64+ hex digits) to " +
             credentials_file;
    return std::nullopt;
  }
  secrets.token_key = std::move(*key);
  return secrets;
}

}  // namespace server
