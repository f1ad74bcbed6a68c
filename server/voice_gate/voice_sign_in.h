// Who a voice sign-in is: the Mumble password is the game's bearer token; the account it belongs to
// gives the voice user's id and name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace server {
class Database;
}

namespace server::voice_gate {

struct VoiceIdentity {
  int64_t account = 0;
  std::string name;  // the profile name ("player-<id>" while the profile has none)
};

using SignIn = std::function<std::optional<VoiceIdentity>(const std::string& token)>;

// The live token's account, read from the database (takes its lock).
std::optional<VoiceIdentity> SignInByToken(Database& db, const std::string& token);

}  // namespace server::voice_gate
