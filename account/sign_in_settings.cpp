/*
 * Builds preset avatar addresses; id 3 ends in "static/avatars/avatar-3.png".
 */
#include "account/sign_in_settings.h"

namespace account {

std::string PresetAvatar(const std::string& base_address, int id) {
  return base_address + "static/avatars/avatar-" + std::to_string(id) + ".png";
}

}  // namespace account
