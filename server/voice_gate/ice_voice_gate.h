// The voice gate over mumble-server's Ice interface. One background thread owns every call to the
// voice server: it attaches (authenticators, callbacks, root rights, the night virtual server), then
// applies the rooms' wanted states whenever they change or a user moves, and attaches again when the
// voice server restarts. Callers never wait on the voice server.
#pragma once

#include <memory>

#include "server/voice_gate/gate_settings.h"
#include "server/voice_gate/voice_gate.h"
#include "server/voice_gate/voice_sign_in.h"

namespace server::voice_gate {

class IceVoiceGate final : public VoiceGate {
 public:
  IceVoiceGate(GateSettings settings, SignIn sign_in);
  ~IceVoiceGate() override;
  IceVoiceGate(const IceVoiceGate&) = delete;
  IceVoiceGate& operator=(const IceVoiceGate&) = delete;

  void SetMembers(const std::string& channel, const Accounts& members, const Accounts& gods) override;
  void SetFloor(const std::string& channel, const std::optional<Floor>& floor) override;
  void CloseRoom(const std::string& channel) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server::voice_gate
