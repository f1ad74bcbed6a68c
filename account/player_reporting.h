// The crash reporter, started for a signed-in player: the build's version and key, the release stage
// and the player as its user. Only the id, e-mail and name travel with reports; never the token.
#pragma once

#include "foundation/records/records.h"
#include "platform/crash/reporter.h"

namespace account {

inline constexpr const char* kReleaseStage = "Production";

// `base` is the configuration `main` gave the reporter (its data folder, collector address).
void StartCrashReporterForPlayer(platform::crash::Reporter& reporter, platform::crash::Config base,
                                 const Models::Response::Data& player);

}  // namespace account
