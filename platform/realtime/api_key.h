// The messaging key of the build settings: application id "." key id ":" secret. The application id
// names the application's topic space; the secret never leaves the process (the broker login is the
// account's own).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace realtime {

struct ApiKey {
  std::string app_id;
  std::string key_id;
  std::string secret;
};

// nullopt unless the text has that form with three non-empty parts (the ids: letters, digits, '-', '_').
std::optional<ApiKey> ParseApiKey(std::string_view text);

}  // namespace realtime
