/*
 * Picks the game server address: the screen's own, else the environment's.
 */
#include "account/screen_services.h"

#include "foundation/format/env.h"

const std::string& ScreenServices::base_address() const {
  return domain.empty() ? foundation::Env::Domain() : domain;
}
