// The voice gate: the game server's hold on the voice server, so that voice obeys the table whatever
// a client does. Only signed-in accounts are admitted; a room's channel admits only the room's members
// and gods; in it only the step's speakers are heard; at night the room's channel is silent and the
// dark team talks on a second voice server, in a channel only that room's dark team and gods enter.
// Callers hand over whole wanted states (idempotent), never deltas; the gate applies them in the
// background and again whenever the voice server comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace server::voice_gate {

using Accounts = std::set<int64_t>;

// Who may speak in a room right now. A friendly lobby waiting for its start has no floor: every member
// may speak. A ranked room before its game's first step has an empty one: nobody speaks.
struct Floor {
  bool night = false;
  Accounts speakers;        // may speak in the room's channel (empty at night)
  Accounts dark_team;       // may enter the room's night channel (with the gods)
  Accounts night_speakers;  // may speak in the night channel now
  bool operator==(const Floor&) const = default;
};

class VoiceGate {
 public:
  virtual ~VoiceGate() = default;
  // The room's members (seated players not gone, and its gods). Creates the room's channel.
  virtual void SetMembers(const std::string& channel, const Accounts& members, const Accounts& gods) = 0;
  // The step on the table; nullopt: no game running (everyone may speak).
  virtual void SetFloor(const std::string& channel, const std::optional<Floor>& floor) = 0;
  // The room is gone: its channels are removed.
  virtual void CloseRoom(const std::string& channel) = 0;
};

// The gate when no voice server is configured: changes nothing.
class NoVoiceGate final : public VoiceGate {
 public:
  static NoVoiceGate& Instance() {
    static NoVoiceGate gate;
    return gate;
  }
  void SetMembers(const std::string&, const Accounts&, const Accounts&) override {}
  void SetFloor(const std::string&, const std::optional<Floor>&) override {}
  void CloseRoom(const std::string&) override {}
};

}  // namespace server::voice_gate
