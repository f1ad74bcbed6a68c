// What a bot's voice connections are shown, and a bot that ignores its muting.
//
// VoiceRecorder writes every frame each connection (the room's and the night one) receives as one
// JSON line: the connection, the message kind, the message itself (voice packets as their sender and
// sequence), and the room's step, speaker and own seat and side at that moment. A leak check reads
// these files after a game.
//
// ForcedOpenVoice is a hostile client made of the real one: whatever the room decides, the
// microphone and/or the speaker stay open on both connections, and a forced microphone hums a tone
// all game long and sends every frame.
#pragma once

#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/io_source.h"

namespace services {
struct ClientServices;
}

namespace bots {

class VoiceRecorder final : public engine::IoSource {
 public:
  // Throws when `path` cannot be written.
  VoiceRecorder(services::ClientServices& services, const std::string& path);
  ~VoiceRecorder();
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  // A "_step" line whenever the room's step changes (checked every frame): the timeline the
  // connections' frames are read against.
  void collect(std::vector<pollfd>& fds, double& max_wait) override;
  void step(std::span<const pollfd>) override {}

 private:
  void Record(const char* connection, uint16_t kind, const std::string& payload);
  void Write(const std::string& connection, const std::string& kind, const nlohmann::json& message);

  services::ClientServices& services_;
  std::ofstream out_;
  std::string moment_;
};

class ForcedOpenVoice final : public engine::IoSource {
 public:
  ForcedOpenVoice(services::ClientServices& services, bool microphone, bool speaker);
  ~ForcedOpenVoice() override;

  // Runs before every source's step, after the room's updates: the room's mutes of the last frame
  // never reach the audio clock.
  void collect(std::vector<pollfd>& fds, double& max_wait) override;
  void step(std::span<const pollfd>) override {}

 private:
  services::ClientServices& services_;
  bool microphone_;
  bool speaker_;
};

}  // namespace bots
