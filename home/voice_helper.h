// Prepares the voice service once per process: initialise it with the operator's settings and sign in
// under the player's name. Called by every home screen start; a second call finds it ready.
#pragma once

#include <string>

#include "engine/routine.h"
#include "foundation/records/records.h"
#include "platform/voice/service.h"
#include "platform/voice/settings.h"

namespace platform::crash {
class Reporter;
}

class VoiceHelper {
 public:
  // Uninitialised: initialise, wait, sign in with `profile.name`, wait. Initialising: logs
  // "Initiating". Initialised and signed in: nothing; initialised without a sign-in: signs in. A failure is reported and logged, and ends the call quietly.
  // `access_token` is the stored bearer token, shown to the voice server and never logged.
  static engine::Task<> CheckInit(voice::Service& service, const voice::Settings& settings,
                                  std::string access_token, Models::Response::Data profile,
                                  platform::crash::Reporter* reporter);
};
