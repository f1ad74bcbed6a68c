// A voice client for tests: the Mumble service with a headless microphone and speaker, recording
// every event it delivers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/audio/headless.h"
#include "platform/voice/mumble_service.h"
#include "tests/support/mumble/mumble_server.h"

namespace voicetest {

inline voice::Settings SettingsFor(const testsupport::MumbleServer& server) { return server.ClientSettings(); }

// Starts one asynchronous voice operation and runs the engine (real time) until it answers.
inline voice::Outcome RunToOutcome(engine::Engine& engine, const std::function<void(voice::Done)>& start,
                                   double seconds = 20) {
  // Preset to a failure, so an operation that gives no answer within `seconds` returns "timed out"
  // without a separate check after the run.
  voice::Outcome result = voice::Outcome::Fail("timed out");
  bool done = false;
  start([&](const voice::Outcome& o) {
    result = o;
    done = true;
  });
  engine.RunUntil([&] { return done; }, seconds);
  return result;
}

struct VoiceClient {
  // The handlers capture `this`, so the object has to stay where it was built. They are set before
  // Connect() can start anything, so events of the first initialisation are recorded too.
  explicit VoiceClient(engine::Engine& engine, voice::MumbleOptions options = {})
      : engine(engine), service(engine, options) {
    service.SetAudioDevices(&source, &sink);
    service.on_channel_joined = [this](const std::string& c) { joined.push_back(c); };
    service.on_channel_left = [this](const std::string& c) { left.push_back(c); };
    service.on_participant_added = [this](const voice::Participant& p) { added.push_back(p); };
    service.on_participant_removed = [this](const voice::Participant& p) { removed.push_back(p); };
    service.on_connection_lost = [this] { ++lost; };
    service.on_connection_recovered = [this] { ++recovered; };
    service.on_init_state_changed = [this](voice::InitState s) { states.push_back(s); };
    service.on_log = [this](const std::string& line) { log.push_back(line); };
  }

  // Initialises and signs in, waiting (real time) for both; the outcome of the last step that ran.
  voice::Outcome Connect(const voice::Settings& settings, const std::string& name,
                         const std::string& token = "") {
    voice::Outcome result = RunToOutcome(engine, [&](voice::Done d) { service.Initialise(settings, d); });
    // A failed initialise comes back as it is and SignIn() is not called. Each step has its own 20
    // second limit, so both together can take about 40.
    if (!result.ok) return result;
    return RunToOutcome(engine, [&](voice::Done d) { service.SignIn(name, token, d); });
  }

  voice::Outcome Join(const std::string& channel) {
    return RunToOutcome(engine, [&](voice::Done d) { service.JoinChannel(channel, d); });
  }

  voice::Outcome LeaveAll() {
    return RunToOutcome(engine, [&](voice::Done d) { service.LeaveAllChannels(d); });
  }

  // Matches on player_id alone, in whichever list is passed. Nothing here trims the lists, so
  // someone who came and went is found in both `added` and `removed`: a hit in `added` does not
  // mean still present.
  bool HasParticipant(const std::vector<voice::Participant>& list, const std::string& id) const {
    for (auto& p : list)
      if (p.player_id == id) return true;
    return false;
  }

  engine::Engine& engine;
  // Both devices stand ahead of `service`, which is handed their addresses: members are destroyed
  // in reverse order, so the devices outlive it.
  audio::HeadlessSource source;
  audio::HeadlessSink sink;
  voice::MumbleService service;
  std::vector<std::string> joined, left, log;
  std::vector<voice::Participant> added, removed;
  std::vector<voice::InitState> states;
  int lost = 0;
  int recovered = 0;
};

}  // namespace voicetest
