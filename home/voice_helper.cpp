#include "home/voice_helper.h"

#include <stdexcept>

#include "home/voice_await.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"

engine::Task<> VoiceHelper::CheckInit(voice::Service& service, const voice::Settings& settings,
                                      std::string access_token, Models::Response::Data profile,
                                      platform::crash::Reporter* reporter) {
  std::exception_ptr failure;
  try {
    switch (service.init_state()) {
      case voice::InitState::kUninitialised: {
        // Named awaitables: GCC 12 mishandles temporaries inside co_await expressions.
        VoiceCompletion initialising(
            [&](voice::Done done) { service.Initialise(settings, std::move(done)); });
        voice::Outcome init = co_await initialising;
        if (!init.ok) throw std::runtime_error("Voice initialisation failed: " + init.error);
        std::string name = profile.name.value_or("");
        VoiceCompletion signing_in(
            [&](voice::Done done) { service.SignIn(name, access_token, std::move(done)); });
        voice::Outcome signin = co_await signing_in;
        if (!signin.ok) throw std::runtime_error("Voice sign-in failed: " + signin.error);
        break;
      }
      case voice::InitState::kInitialising:
        platform::log::Debug("Initiating");
        break;
      case voice::InitState::kInitialised:
        break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (reporter) reporter->Notify(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    platform::log::Error(e.what());
  } catch (...) {
    platform::log::Error("Voice set-up failed");
  }
}
