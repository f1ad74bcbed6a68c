// Many light voice clients in one process: each holds a Mumble control connection (TLS, the
// project's own framing and messages), signs in under a player's name with the account token, opens
// or enters its room's temporary channel and pings like the real client; no audio. A few threads
// poll all the sockets (the full service runs an audio clock per client, which for a thousand idle
// players would measure the bench, not the voice server).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/voice/settings.h"

namespace loadbench {

class VoiceFleet {
 public:
  VoiceFleet(const voice::Settings& settings, int threads);
  ~VoiceFleet();
  VoiceFleet(const VoiceFleet&) = delete;
  VoiceFleet& operator=(const VoiceFleet&) = delete;

  // A client that connects (a few at a time per loop, as players arrive), signs in as `name` (as the
  // client does at home, before any room) and reconnects after a loss; returns its number for Enter.
  int Add(const std::string& name, const std::string& token);
  // The client goes into its room's channel (creating it when it is the first there).
  void Enter(int client, const std::string& channel);

  struct Counts {
    int clients = 0;
    int signed_in = 0;     // the server sent its sync
    int in_channel = 0;    // the server shows the client in its room's channel
    int losses = 0;        // connections that closed under a client (each reconnects)
    int rejections = 0;    // sign-ins the server refused
  };
  Counts counts() const;
  // The first few reasons for losses and refusals, for the bench's report.
  std::vector<std::string> problems() const;

  struct Loop;
  struct Shared;

 private:
  voice::Settings settings_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::atomic<int> next_{0};
};

}  // namespace loadbench
