/*
 * Brings the voice service to a signed-in state, doing only the steps its current state still
 * needs. Both steps wait on a VoiceCompletion, and a failed outcome becomes an exception, so all
 * failures meet in one place that reports and logs them.
 */
#include "home/voice_helper.h"

#include <stdexcept>

#include "home/voice_await.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"

// The service, settings and reporter are not copied, so they must outlive the suspended task; the
// token and profile are held by the task itself.
engine::Task<> VoiceHelper::CheckInit(voice::Service& service, const voice::Settings& settings,
                                      std::string access_token, Models::Response::Data profile,
                                      platform::crash::Reporter* reporter) {
  std::exception_ptr failure;
  try {
    voice::InitState state = service.init_state();
    if (state == voice::InitState::kInitialising) {
      // Returns without waiting for the initialisation under way, so the end of this call does not
      // prove that voice is ready.
      platform::log::Debug("Initiating");
    } else if (state == voice::InitState::kUninitialised || !service.signed_in()) {
      if (state == voice::InitState::kUninitialised) {
        // Named awaitables: GCC 12 mishandles temporaries inside co_await expressions.
        VoiceCompletion initialising(
            [&](voice::Done done) { service.Initialise(settings, std::move(done)); });
        voice::Outcome init = co_await initialising;
        if (!init.ok) throw std::runtime_error("Voice initialisation failed: " + init.error);
      }
      // Also reached when an earlier sign-in failed after the initialisation: a retry signs in.
      std::string name = profile.name.value_or("");
      VoiceCompletion signing_in(
          [&](voice::Done done) { service.SignIn(name, access_token, std::move(done)); });
      voice::Outcome signin = co_await signing_in;
      if (!signin.ok) throw std::runtime_error("Voice sign-in failed: " + signin.error);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (reporter) reporter->Notify(failure);
  try {
    // Rethrown only to reach the message; nothing is passed on to the caller.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    platform::log::Error(e.what());
  } catch (...) {
    platform::log::Error("Voice set-up failed");
  }
}
