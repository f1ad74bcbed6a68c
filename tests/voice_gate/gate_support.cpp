/*
 * Starts a gated voice server, then a game server that is given its gate arguments, and makes
 * voice clients that sign in with a player's name and token.
 */
#include "tests/voice_gate/gate_support.h"

#include <chrono>
#include <thread>

namespace gatetest {

namespace {
testsupport::MumbleServer::Options Gated() {
  testsupport::MumbleServer::Options o;
  o.gate = true;
  return o;
}
}  // namespace

GatedStack::GatedStack(double time_scale) : voice(Gated()) {
  testsupport::GameServerOptions o;
  o.time_scale = time_scale;
  // These come from the running fixture, so voice has to be built before game; being declared
  // first, it is also destroyed last.
  o.extra_args = voice.GateArgs();
  game = std::make_unique<testsupport::GameServer>(o);
}

std::unique_ptr<RawVoiceClient> GatedStack::Client(const std::string& name, const std::string& password,
                                                   bool night) const {
  return std::make_unique<RawVoiceClient>(night ? voice.NightClientSettings() : voice.ClientSettings(), name,
                                          password);
}

std::unique_ptr<RawVoiceClient> GatedStack::Client(const Account& a, bool night) const {
  return Client(a.name, a.token, night);
}

bool GatedStack::WaitGate(const Account& a, double seconds) {
  // One deadline covers both waits below. It is checked only after a failed try, so even zero
  // seconds allows one sign-in, and the last try can run past it.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (bool night : {false}) {
    for (;;) {
      auto c = Client(a, night);
      if (c->SignIn(5)) break;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // The night server is made when the gate attaches; it listens soon after.
  while (!testsupport::WaitForTcp(voice.night_port(), 0.2))
    if (std::chrono::steady_clock::now() > end) return false;
  return true;
}

}  // namespace gatetest
