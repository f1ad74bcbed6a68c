/*
 * Fills a copy of the configuration with the build's values, applies it, then names the player.
 */
#include "account/player_reporting.h"

#include "mafia/build_settings.h"

namespace account {

void StartCrashReporterForPlayer(platform::crash::Reporter& reporter, platform::crash::Config base,
                                 const Models::Response::Data& player) {
  base.app_version = mafia::build::kAppVersion;
  base.api_key = mafia::build::kCrashKey;
  base.release_stage = kReleaseStage;
  reporter.Configure(std::move(base));
  // An absent e-mail or name is passed as an empty string.
  reporter.SetUser(std::to_string(player.id), player.email.value_or(""), player.name.value_or(""));
}

}  // namespace account
