// Values the sign-in sends that name this build: the client's id towards the server and the store it
// is distributed through (build settings), and the preset avatar addresses on the picture storage.
#pragma once

#include <string>

#include "mafia/build_settings.h"

namespace account {

// The "app" field of the code check.
inline const char* ClientName() { return mafia::build::kClientName; }
// The "market" field of the number registration.
inline const char* MarketName() { return mafia::build::kMarket; }

inline constexpr int kPresetAvatarCount = 8;
// The preset avatar number `id` (1 to 8) as an absolute address under the game server's picture
// storage (`base_address` ends with "/"); the profile screen uses the same addresses under the same numbers.
std::string PresetAvatar(const std::string& base_address, int id);

}  // namespace account
