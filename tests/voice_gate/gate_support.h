// A voice server with its gate driven by a game server, for the gate's tests: the server starts with
// the fixture's gate flags; players sign in to voice with their token.
#pragma once

#include <memory>
#include <string>

#include "tests/server/game_support.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/mumble/raw_voice_client.h"

namespace gatetest {

using testsupport::Account;
using testsupport::RawVoiceClient;

// mumble-server's RejectType for a wrong name or password.
constexpr int kWrongUserPassword = 3;

struct GatedStack {
  explicit GatedStack(double time_scale = 100);
  testsupport::MumbleServer voice;
  std::unique_ptr<testsupport::GameServer> game;

  std::unique_ptr<RawVoiceClient> Client(const Account& a, bool night = false) const;
  std::unique_ptr<RawVoiceClient> Client(const std::string& name, const std::string& password,
                                         bool night = false) const;
  // Waits until the gate holds both voice servers: `a` gets into each. Real seconds.
  bool WaitGate(const Account& a, double seconds = 20);
};

}  // namespace gatetest
